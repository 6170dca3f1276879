// The monitor's Win32 window against its form: places, texts, fonts, and
// what a poll shows, with the German decimal comma.

#include "status/win32/status_window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "platform/windows/user_locale.h"
#include "platform/windows/wide_text.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"
#include "tests/windows/ui/controls.h"

namespace tessaly::ui {
namespace {

using S = StatusWindow;

class Win32StatusWindow : public ::testing::Test {
protected:
    void SetUp() override { useUserNumberFormat(); }
    void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
    [[nodiscard]] HWND control(int id) const { return GetDlgItem(window.handle(), id); }

    test::Sandbox sandbox;
    test::FakeProcessList processes;
    test::FakeShell shell;
    test::FakeClock clock;
    test::FakeMessageBox box;
    RecordingFolder folder{sandbox.path(), shell};
    StatusForm form{processes, folder, sandbox.path()};
    StatusWindow window{form, clock, box};
};

TEST_F(Win32StatusWindow, ControlsHaveTheirPlacesTextsAndFonts) {
    EXPECT_EQ(narrow(test::wideText(window.handle())), "Status");
    EXPECT_EQ(test::clientSize(window.handle()).cx, 1080);
    EXPECT_EQ(test::clientSize(window.handle()).cy, 142);
    const struct {
        int id;
        ControlPlace place;
        const char* text;
        int fontPixels;
        bool visible;
    } controls[] = {
        {S::kUrl, {8, 36, 1065, 23}, "URL steht hier", 19, false},
        {S::kPlayF, {180, 72, 119, 25}, "Fertige Datei abspielen", 11, true},
        {S::kIns, {464, 75, 168, 23}, "ist jetzt gespeichert!", 19, true},
        {S::kPlayDoneParts,
         {814, 73, 259, 25},
         "Bereits heruntergeladene Teile mit VLC abspielen",
         11,
         true},
        {S::kFs, {184, 104, 733, 23}, "Segmentgröße:", 19, true},
        {S::kStatus, {923, 110, 150, 17}, nullptr, 11, true},
    };
    for (const auto& c : controls) {
        const HWND control = this->control(c.id);
        if (c.id == S::kIns) {  // a label sized to its text
            EXPECT_PRED2(test::placedAtLeast, test::placeOf(control), c.place);
        } else {
            EXPECT_EQ(test::placeOf(control), c.place) << c.id;
        }
        EXPECT_EQ(test::fontPixels(control), c.fontPixels) << c.id;
        EXPECT_EQ(test::shown(control), c.visible) << c.id;
        if (c.text == nullptr) continue;
        EXPECT_EQ(windowText(control), c.text);
        EXPECT_LE(textExtent(control, test::wideText(control)).cx, test::placeOf(control).width)
            << c.text;
    }
    const ControlPlace statusOf = test::placeOf(control(S::kStatusOf));
    EXPECT_EQ(statusOf.left, 8);
    EXPECT_EQ(statusOf.top, 2);
    EXPECT_EQ(statusOf.width, 145);
    EXPECT_EQ(windowText(control(S::kStatusOf)), "");
    EXPECT_EQ(test::placeOf(control(S::kEi)).left, 8);
    EXPECT_EQ(test::placeOf(control(S::kEi)).top, 107);
    EXPECT_EQ(test::fontPixels(control(S::kEi)), 16);
}

TEST_F(Win32StatusWindow, APollShowsTheChosenRecordersProgress) {
    IniFile ini(statIniPath(sandbox.path()));
    ini.writeString(statsSection("Hesk"), "Datei", "3");
    ini.writeString(statsSection("Hesk"), "von", "720");
    ini.writeString(statsSection("Hesk"), "Dateiname", "EinzelteileHesk\\0003.ts");
    ini.writeBool(infoSection("Hesk"), "ShowButton", false);
    std::filesystem::create_directories(sandbox / "EinzelteileHesk");
    std::ofstream(sandbox / "EinzelteileHesk" / "0003.ts", std::ios::binary)
        << std::string(1572864, 'x');
    processes.names = {"C:\\Tessalig\\Hesk.exe"};

    clock.advance(std::chrono::milliseconds(200));
    const HWND statusOf = control(S::kStatusOf);
    EXPECT_EQ(SendMessageW(statusOf, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(windowText(statusOf), "Hesk");
    const HWND ei = control(S::kEi);
    EXPECT_EQ(windowText(ei), "Datei 3 von 720");
    EXPECT_EQ(test::placeOf(ei).width, textExtent(ei, test::wideText(ei)).cx)
        << "sized to its text";
    EXPECT_EQ(windowText(control(S::kFs)), "Segmentgröße: 1,5 MB");
    EXPECT_EQ(SendMessageW(control(S::kStatus), PBM_GETRANGE, FALSE, 0), 720);
    EXPECT_EQ(SendMessageW(control(S::kStatus), PBM_GETPOS, 0, 0), 3);
    EXPECT_FALSE(test::shown(control(S::kPlayF)));
    EXPECT_EQ(windowText(control(S::kFs)), form.view().fsText);
}

}  // namespace
}  // namespace tessaly::ui
