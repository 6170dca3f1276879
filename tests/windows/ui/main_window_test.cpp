// The recorder's Win32 window against its form: places, texts, fonts,
// visibility, and what typing into the minutes box does.

#include "grabber/win32/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "channels/all_channels.h"
#include "grabber/layouts.h"
#include "platform/windows/wide_text.h"
#include "tests/support/recording_rig.h"
#include "tests/windows/ui/controls.h"

namespace tessaly::ui {
namespace {

struct WindowRig : test::ChannelRig {
    explicit WindowRig(const ChannelProfile& profile) : ChannelRig(profile) {
        window = std::make_unique<MainWindow>(profile, settings, ports(), clock);
    }
    [[nodiscard]] HWND control(int id) const { return GetDlgItem(window->handle(), id); }

    std::unique_ptr<MainWindow> window;
};

using W = MainWindow;

TEST(Win32MainWindow, BuiltFromItsLayout) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        WindowRig rig(*profile);
        const MainLayout layout = mainLayout(*profile);
        const std::array ids{W::kStart, W::kLabel2, W::kMtl, W::kRes, W::kPi,
                             W::kMemo1, W::kMh,     W::kSm,  W::kTth};
        test::expectBuiltFrom(rig.window->handle(), layout, ids);
        test::expectTabOrder(rig.window->handle(), layout, ids);
        EXPECT_FALSE(test::shown(rig.control(W::kTth)));
        const HWND memo = rig.control(W::kMemo1);
        EXPECT_EQ((GetWindowLongW(memo, GWL_STYLE) & WS_HSCROLL) == 0, layout.memoWraps);
        std::string lines;
        for (std::string_view line : layout.instructions) {
            lines += (lines.empty() ? "" : "\r\n") + std::string(line);
        }
        EXPECT_EQ(windowText(memo), lines);
    }
}

TEST(Win32MainWindow, MorvControls) {
    WindowRig rig(kMorvProfile);
    const MainFormView& view = rig.window->form().view();
    const HWND mtl = rig.control(W::kMtl);
    EXPECT_EQ(windowText(mtl), "120");
    EXPECT_EQ(SendMessageW(mtl, CB_GETCOUNT, 0, 0), 8);
    const HWND res = rig.control(W::kRes);
    EXPECT_EQ(windowText(res), "960x540 (größere Qualität)");
    EXPECT_EQ(SendMessageW(res, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(res, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(view.res.items.size()));

    const HWND memo = rig.control(W::kMemo1);
    EXPECT_TRUE(GetWindowLongW(memo, GWL_STYLE) & ES_READONLY);
    EXPECT_TRUE(GetWindowLongW(memo, GWL_STYLE) & WS_VSCROLL);
}

TEST(Win32MainWindow, QuilSelectsItsResolution) {
    WindowRig quil(kQuilProfile);
    EXPECT_EQ(windowText(quil.control(W::kRes)), "640x360 (größere Qualität)");
    EXPECT_EQ(SendMessageW(quil.control(W::kRes), CB_GETCURSEL, 0, 0), 3);
    WindowRig yorn(kYornProfile);
    EXPECT_EQ(windowText(yorn.control(W::kRes)), "960x540");
}

// Every caption and every resolution is shown whole, in every channel.
TEST(Win32MainWindow, EveryTextIsWhole) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        WindowRig rig(*profile);
        for (const int id : {W::kStart, W::kPi, W::kLabel2}) {  // one line each
            const HWND control = rig.control(id);
            EXPECT_LE(textExtent(control, test::wideText(control)).cx, test::placeOf(control).width)
                << windowText(control);
        }
        for (const int id : {W::kMh, W::kTth}) {
            const HWND label = rig.control(id);
            const Rect place = test::placeOf(label);
            EXPECT_LE(textExtent(label, test::wideText(label), place.width).cy, place.height)
                << windowText(label);
        }
        // Grown labels stay clear of what lies below them.
        const Rect mh = test::placeOf(rig.control(W::kMh));
        EXPECT_LE(mh.top + mh.height, test::placeOf(rig.control(W::kSm)).top);
        const Rect tth = test::placeOf(rig.control(W::kTth));
        EXPECT_LE(tth.top + tth.height, test::clientSize(rig.window->handle()).cy);
        const HWND res = rig.control(W::kRes);
        for (const std::string& item : rig.window->form().view().res.items) {
            EXPECT_GE(test::editRoomFor(test::comboEdit(res), widen(item)), 0) << item;
        }
    }
}

// Typed minutes are completed from the entries in the channels that do so;
// the completed text is the target, and erasing completes nothing.
TEST(Win32MainWindow, TypedMinutesCompleteWhereTheChannelDoes) {
    const struct {
        const ChannelProfile* profile;
        const char* shown;
    } cases[] = {
        {&kMorvProfile, "45"}, {&kHeskProfile, "45"}, {&kYornProfile, "45"},
        {&kPellProfile, "45"}, {&kTobuProfile, "4"},  {&kQuilProfile, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->Tag));
        WindowRig rig(*c.profile);
        const HWND mtl = rig.control(W::kMtl);
        const HWND edit = test::comboEdit(mtl);
        SendMessageW(edit, EM_SETSEL, 0, -1);
        test::typeText(edit, L"4");
        EXPECT_EQ(windowText(mtl), c.shown);
        EXPECT_EQ(rig.window->form().view().mtl.text, c.shown);
        EXPECT_EQ(rig.window->form().engine().state().CalFileNum,
                  std::stoi(c.shown) * c.profile->SegmentsPerMinute);
        if (std::string(c.shown) == "45") {
            DWORD start = 0;
            DWORD end = 0;
            SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                         reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, 1u);
            EXPECT_EQ(end, 2u) << "the completed rest is selected";
        }
    }

    WindowRig rig(kMorvProfile);
    const HWND mtl = rig.control(W::kMtl);
    const HWND edit = test::comboEdit(mtl);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    test::typeText(edit, L"12");
    EXPECT_EQ(windowText(mtl), "120") << "each key completes anew";
    test::typeKey(edit, VK_BACK, L'\b');
    EXPECT_EQ(windowText(mtl), "12") << "Backspace takes the completion away";
    EXPECT_EQ(rig.window->form().engine().state().CalFileNum, 72);
    EXPECT_EQ(rig.ini.readString("StatsMorv", "von", ""), "72");
    test::typeText(edit, L"0");
    EXPECT_EQ(windowText(mtl), "120");
    EXPECT_EQ(rig.window->form().engine().state().CalFileNum, 720);
}

TEST(Win32MainWindow, TheCountdownShowsInTheTitleAndTheLabel) {
    WindowRig rig(kMorvProfile);
    rig.servePlaylist();
    rig.window->form().StartClick();  // no segment after line 7: a pause of 900 s
    rig.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(narrow(test::wideText(rig.window->handle())), "Morv Tessaly (14:59)");
    EXPECT_TRUE(test::shown(rig.control(W::kTth)));
}

// A close during a catch-up (the system's WM_CLOSE, the title bar's close
// command, Alt+F4) passes the pump that serves the window meanwhile, and the
// recording ends after the part being stored, without a message.
TEST(Win32MainWindow, ACloseDuringACatchUpEndsItAtOnce) {
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0, 0},
        {"close command", WM_SYSCOMMAND, SC_CLOSE, 0},
        {"Alt+F4", WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ChannelRig rig(kMorvProfile);
        Win32EventPump pump;
        MainWindow window(kMorvProfile, rig.settings,
                          {rig.net, rig.processes, pump, rig.box, rig.log, rig.ini, rig.folder,
                           rig.lock, rig.clock, rig.disk, rig.facts},
                          rig.clock);
        pump.dialogWindow = window.handle();
        rig.live = rig.first + 30;
        rig.servePlaylist();
        window.form().view().mtl.type("2");
        window.form().MtlChange();
        int parts = 0;
        rig.net.afterDownload = [&](const std::filesystem::path& target) {
            if (target.extension() != ".ts") return;
            if (++parts == 2) PostMessageW(window.handle(), c.message, c.wParam, c.lParam);
            rig.clock.advance(std::chrono::seconds(1));  // time for the window to be served
        };
        // The windows of the tests before posted their quits to this thread.
        MSG earlier;
        while (PeekMessageW(&earlier, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        window.form().StartClick();
        EXPECT_TRUE(pump.terminated());
        EXPECT_EQ(parts, 2);
        EXPECT_TRUE(rig.box.shown.empty());
    }
}

// A close while mkvmerge makes the recording's file is put off, the memo
// saying so; once mkvmerge has ended the window closes by itself and the
// recording is flagged finished.
TEST(Win32MainWindow, ACloseWhileMkvmergeRunsWaitsForIt) {
    WindowRig rig(kMorvProfile);
    rig.mkvmergeEnds = std::nullopt;
    rig.live = rig.first + 10;
    rig.servePlaylist();
    rig.window->form().view().mtl.type("1");
    rig.window->form().MtlChange();
    rig.window->form().StartClick();
    ASSERT_EQ(rig.shell.watched.size(), 1U);
    const HWND window = rig.window->handle();

    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(windowText(rig.control(W::kMemo1))
                    .starts_with("mkvmerge erstellt noch \"AusgabeMorv.mkv\". Das Fenster "
                                 "schließt sich, sobald die Datei fertig ist.\r\n"));

    test::writeFile(rig.sb / "AusgabeMorv.mkv", "MKV");
    rig.shell.watched[0].set_value(0);
    rig.clock.advance(MainForm::kTimer1Interval);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(rig.info("ShowButton"), "1");
    EXPECT_TRUE(rig.box.shown.empty());
}

}  // namespace
}  // namespace tessaly::ui
