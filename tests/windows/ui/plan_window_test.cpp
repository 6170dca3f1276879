// The planner's Win32 window against its form: places, placeholders,
// tooltips, the calendar's room, and the colon typed into the time.

#include "grabber/win32/plan_window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "channels/all_channels.h"
#include "grabber/layouts.h"
#include "platform/windows/wide_text.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"
#include "tests/windows/ui/controls.h"

namespace tessaly::ui {
namespace {

using P = PlanWindow;

class Win32PlanWindow : public ::testing::Test {
protected:
    std::unique_ptr<PlanWindow> make(const ChannelProfile& profile) {
        return std::make_unique<PlanWindow>(profile, "C:\\Tessalig\\",
                                            PlanPorts{folder, box, clock, kWindowsFacts});
    }

    test::Sandbox sb;
    test::FakeShell shell;
    RecordingFolder folder{sb.path(), shell};
    test::FakeMessageBox box;
    test::FakeClock clock;
};

TEST_F(Win32PlanWindow, BuiltFromItsLayout) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        auto w = make(*profile);
        const PlanLayout layout = planLayout(*profile);
        const std::array ids{P::kTime,    P::kTaskName, P::kMinutes, P::kRes,
                             P::kButton1, P::kMemo1,    P::kCal};
        test::expectBuiltFrom(w->handle(), layout, ids);
        test::expectTabOrder(w->handle(), layout, ids);
        for (const auto& [field, id] :
             {std::pair{&layout.time, P::kTime}, std::pair{&layout.taskName, P::kTaskName},
              std::pair{&layout.minutes, P::kMinutes}}) {
            const HWND control = GetDlgItem(w->handle(), id);
            EXPECT_EQ(windowText(control), "");
            EXPECT_GE(test::editRoomFor(control, widen(field->placeholder)), 0) << field->name;
        }
        const HWND res = GetDlgItem(w->handle(), P::kRes);
        const PlanFormView& view = w->form().view();
        EXPECT_EQ(SendMessageW(res, CB_GETCURSEL, 0, 0), view.res.index);
        EXPECT_EQ(windowText(res), view.res.text);
        for (const std::string& item : view.res.items) {
            EXPECT_GE(test::editRoomFor(test::comboEdit(res), widen(item)), 0) << item;
        }
    }
}

// The month fits the calendar's place whole: the control asks for
// no more room than it has, and it shows the form's date.
TEST_F(Win32PlanWindow, TheCalendarFitsAndShowsTheFormsDate) {
    auto w = make(kMorvProfile);
    const HWND cal = GetDlgItem(w->handle(), P::kCal);
    const Rect place = test::placeOf(cal);
    RECT needed{};
    SendMessageW(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&needed));
    EXPECT_LE(needed.right, place.width);
    EXPECT_LE(needed.bottom, place.height);
    EXPECT_GE(place.width, planLayout(kMorvProfile).cal.place.width * 3 / 4)
        << "the month is not shrunk to a stamp";

    SYSTEMTIME shown{};
    SendMessageW(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown));
    const PlanDate& date = w->form().view().cal;
    EXPECT_EQ(shown.wYear, date.year);
    EXPECT_EQ(shown.wMonth, date.month);
    EXPECT_EQ(shown.wDay, date.day);
}

TEST_F(Win32PlanWindow, TypingTheTimeAddsTheColonWhereTheChannelDoes) {
    struct Case {
        const ChannelProfile* profile;
        const wchar_t* typed;
        const char* shown;
    };
    for (const auto& [profile, typed, shown] :
         {Case{&kMorvProfile, L"2015", "20:15"}, Case{&kMorvProfile, L"13:00", "13:00"},
          Case{&kYornProfile, L"2015", "2015"}}) {
        auto w = make(*profile);
        const HWND time = GetDlgItem(w->handle(), P::kTime);
        test::typeText(time, typed);
        EXPECT_EQ(windowText(time), shown) << profile->Tag;
        EXPECT_EQ(w->form().view().time, shown) << profile->Tag;
    }
    auto w = make(kMorvProfile);
    const HWND time = GetDlgItem(w->handle(), P::kTime);
    test::typeText(time, L"20");
    EXPECT_EQ(windowText(time), "20:");
    test::typeKey(time, VK_BACK, L'\b');
    EXPECT_EQ(windowText(time), "20") << "Backspace does not bring the colon back";
    EXPECT_EQ(w->form().view().time, "20");
}

// The scheduler's answer shows on the line under the command.
TEST_F(Win32PlanWindow, TheMemoShowsTheSchedulersAnswerUnderTheCommand) {
    shell.onRunAndWait = [](const std::string&) {
        return Shell::RunResult{Shell::RunResult::End::Exited, 0, "ERFOLGREICH: geplant.\r\n"};
    };
    auto w = make(kMorvProfile);
    test::typeText(GetDlgItem(w->handle(), P::kTime), L"2015");
    test::typeText(GetDlgItem(w->handle(), P::kMinutes), L"90");
    SendMessageW(GetDlgItem(w->handle(), P::kButton1), BM_CLICK, 0, 0);
    const HWND memo = GetDlgItem(w->handle(), P::kMemo1);
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 2);
    const std::string text = windowText(memo);
    EXPECT_TRUE(text.starts_with("SCHTASKS /Create")) << text;
    EXPECT_TRUE(text.ends_with("Morv 90 5\"\r\nERFOLGREICH: geplant.")) << text;
    EXPECT_EQ(w->form().view().memo1.find('\r'), std::string::npos);
}

// "Aufnahme planen" shows the planner over the main window; closing only hides it.
TEST_F(Win32PlanWindow, ShownOverTheMainWindowAndHiddenWhenClosed) {
    auto w = make(kMorvProfile);
    const HWND main = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 100, 100, 781, 264,
                                      nullptr, nullptr, nullptr, nullptr);
    ShowWindow(main, SW_SHOWNORMAL);
    w->showOver(main);
    test::processMessages();
    EXPECT_TRUE(IsWindowVisible(w->handle()));
    SendMessageW(w->handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindowVisible(w->handle()));
    EXPECT_TRUE(IsWindow(w->handle()));
    DestroyWindow(main);
}

}  // namespace
}  // namespace tessaly::ui
