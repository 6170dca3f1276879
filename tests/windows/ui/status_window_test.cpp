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
#include "ports/system_facts.h"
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
    StatusWindow window{sandbox.path(), kWindowsFacts, {processes, folder}, clock, box};
};

TEST_F(Win32StatusWindow, BuiltFromItsLayout) {
    test::expectBuiltFrom(window.handle(), kStatusLayout,
                          std::array{S::kStatusOf, S::kUrl, S::kPlayF, S::kIns, S::kPlayDoneParts,
                                     S::kFs, S::kEi, S::kStatus});
    EXPECT_FALSE(test::shown(control(S::kUrl)));
    for (const int id : {S::kPlayF, S::kIns, S::kPlayDoneParts, S::kFs, S::kStatus}) {
        EXPECT_TRUE(test::shown(control(id))) << id;
    }
    for (const int id : {S::kUrl, S::kPlayF, S::kIns, S::kPlayDoneParts, S::kFs}) {
        const HWND shown = control(id);
        EXPECT_LE(textExtent(shown, test::wideText(shown)).cx, test::placeOf(shown).width)
            << windowText(shown);
    }
    EXPECT_EQ(windowText(control(S::kStatusOf)), "");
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

    clock.advance(StatusForm::kTimer1Interval);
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
    EXPECT_EQ(windowText(control(S::kFs)), window.form().view().fsText);
}

// The user's pick in the chooser, and a channel typed into it, show at once.
TEST_F(Win32StatusWindow, TheUsersPickOrTypedChannelShowsAtOnce) {
    IniFile ini(statIniPath(sandbox.path()));
    ini.writeString(statsSection("Morv"), "Datei", "1");
    ini.writeString(statsSection("Hesk"), "Datei", "2");
    processes.names = {"C:\\Tessalig\\Hesk.exe", "C:\\Tessalig\\Morv.exe"};
    clock.advance(StatusForm::kTimer1Interval);
    const HWND statusOf = control(S::kStatusOf);
    const HWND ei = control(S::kEi);
    ASSERT_EQ(windowText(statusOf), "Morv");

    test::typeKey(test::comboEdit(statusOf), VK_DOWN, 0);
    EXPECT_EQ(window.form().view().statusOf.text, "Hesk");
    EXPECT_EQ(windowText(ei), "Datei 2 von %Number%");

    SendMessageW(test::comboEdit(statusOf), EM_SETSEL, 0, -1);
    test::typeText(test::comboEdit(statusOf), L"morv");
    EXPECT_EQ(windowText(statusOf), "morv") << "each letter typed where the caret is";
    EXPECT_EQ(window.form().view().statusOf.index, 0);
    EXPECT_EQ(windowText(ei), "Datei 1 von %Number%");

    // A name typed in part is taken as the channel it begins, past the next poll.
    SendMessageW(test::comboEdit(statusOf), EM_SETSEL, 0, -1);
    test::typeText(test::comboEdit(statusOf), L"h");
    EXPECT_EQ(windowText(ei), "Datei 2 von %Number%");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(windowText(statusOf), "h");
    EXPECT_EQ(window.form().view().statusOf.text, "Hesk");
    EXPECT_EQ(windowText(ei), "Datei 2 von %Number%");
}

}  // namespace
}  // namespace tessaly::ui
