// The planner's Win32 window against its form: places, placeholders,
// tooltips, the calendar's room, and the colon typed into the time.

#include "grabber/win32/plan_window.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "grabber/profiles/all_profiles.h"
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
        return std::make_unique<PlanWindow>(profile, folder, box, "C:\\Tessalig\\");
    }

    test::Sandbox sb;
    test::FakeShell shell;
    RecordingFolder folder{sb.path(), shell};
    test::FakeMessageBox box;
};

std::wstring cueBanner(HWND edit) {
    wchar_t text[64] = {};
    SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(text), 64);
    return text;
}

// The texts of the tooltips the window owns, per tool window.
std::vector<std::pair<HWND, std::wstring>> tooltipsOf(HWND window) {
    struct Found {
        HWND owner;
        std::vector<std::pair<HWND, std::wstring>> tools;
    } found{window, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto& f = *reinterpret_cast<Found*>(data);
            wchar_t kind[64] = {};
            GetClassNameW(candidate, kind, 64);
            if (std::wstring(kind) != TOOLTIPS_CLASSW ||
                GetWindow(candidate, GW_OWNER) != f.owner) {
                return TRUE;
            }
            const auto count = SendMessageW(candidate, TTM_GETTOOLCOUNT, 0, 0);
            for (int i = 0; i < count; ++i) {
                wchar_t text[80] = {};
                TOOLINFOW tool{};
                tool.cbSize = sizeof tool;
                tool.lpszText = text;
                SendMessageW(candidate, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool));
                f.tools.emplace_back(reinterpret_cast<HWND>(tool.uId), text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.tools;
}

TEST_F(Win32PlanWindow, ControlsPlaceholdersAndTooltips) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        auto w = make(*profile);
        const HWND window = w->handle();
        EXPECT_EQ(narrow(test::wideText(window)), "Eine Aufnahme planen");
        EXPECT_EQ(test::clientSize(window).cx, 585);
        EXPECT_EQ(test::clientSize(window).cy, 202);

        const struct {
            int id;
            ControlPlace place;
            const wchar_t* placeholder;
        } fields[] = {
            {P::kTime, {12, 12, 121, 21}, L"Uhrzeit (HH:MM)"},
            {P::kTaskName, {12, 40, 121, 21}, L"Name der Aufgabe"},
            {P::kMinutes, {12, 68, 161, 21}, L"Anzahl aufgenommener Minuten"},
            {P::kButton1, {12, 124, 75, 25}, nullptr},
            {P::kMemo1, {12, 173, 565, 20}, nullptr},
        };
        std::vector<std::pair<HWND, std::wstring>> expectedTips;
        for (const auto& f : fields) {
            const HWND control = GetDlgItem(window, f.id);
            EXPECT_EQ(test::placeOf(control), f.place) << f.id;
            EXPECT_EQ(test::fontPixels(control), 11) << f.id;
            EXPECT_TRUE(test::shown(control)) << f.id;
            if (f.placeholder == nullptr) continue;
            EXPECT_EQ(windowText(control), "") << f.id;
            EXPECT_EQ(cueBanner(control), f.placeholder);
            EXPECT_GE(test::editRoomFor(control, f.placeholder), 0) << f.id;
            if (profile->PlanTooltips) expectedTips.emplace_back(control, f.placeholder);
        }
        EXPECT_EQ(tooltipsOf(window), expectedTips);
        EXPECT_EQ(windowText(GetDlgItem(window, P::kButton1)), "Create");

        const HWND res = GetDlgItem(window, P::kRes);
        const ControlPlace resPlace = test::placeOf(res);
        EXPECT_EQ(resPlace.left, 12);
        EXPECT_EQ(resPlace.top, 96);
        EXPECT_EQ(resPlace.width, 157);
        const PlanFormView& view = w->form().view();
        EXPECT_EQ(SendMessageW(res, CB_GETCURSEL, 0, 0), view.res.index);
        EXPECT_EQ(windowText(res), view.res.text);
        for (const std::string& item : view.res.items) {
            EXPECT_GE(test::editRoomFor(test::comboEdit(res), widen(item)), 0) << item;
        }
    }
}

// The month fits the calendar's 176 x 160 pixels whole: the control asks for
// no more room than it has, and it shows the form's date.
TEST_F(Win32PlanWindow, TheCalendarFitsAndShowsTheFormsDate) {
    auto w = make(kMorvProfile);
    const HWND cal = GetDlgItem(w->handle(), P::kCal);
    const ControlPlace place = test::placeOf(cal);
    EXPECT_EQ(place.left, 308);
    EXPECT_EQ(place.top, 4);
    EXPECT_LE(place.width, 176);
    EXPECT_LE(place.height, 160);
    RECT needed{};
    SendMessageW(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&needed));
    EXPECT_LE(needed.right, place.width);
    EXPECT_LE(needed.bottom, place.height);
    EXPECT_GE(place.width, 176 * 3 / 4) << "the month is not shrunk to a stamp";

    SYSTEMTIME shown{};
    SendMessageW(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&shown));
    const PlanDate& date = w->form().view().cal;
    EXPECT_EQ(shown.wYear, date.year);
    EXPECT_EQ(shown.wMonth, date.month);
    EXPECT_EQ(shown.wDay, date.day);
}

TEST_F(Win32PlanWindow, TypingTheTimeAddsTheColonWhereTheChannelDoes) {
    for (const auto& [profile, shown] :
         {std::pair{&kMorvProfile, "20:15"}, std::pair{&kYornProfile, "2015"}}) {
        auto w = make(*profile);
        const HWND time = GetDlgItem(w->handle(), P::kTime);
        test::typeText(time, L"2015");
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
