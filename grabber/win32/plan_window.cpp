#include "grabber/win32/plan_window.h"

#include <commctrl.h>  // after windows.h, which it needs

#include <algorithm>
#include <utility>

#include "grabber/layouts.h"
#include "platform/windows/wide_text.h"

namespace tessaly::ui {
namespace {

constexpr int kCalSmallestFontPixels = 8;

}  // namespace

PlanWindow::PlanWindow(const ChannelProfile& profile, std::string installFolder, PlanPorts ports)
    : TopWindow(L"TessalyPlanner", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                planLayout(profile).window.width, planLayout(profile).window.height),
      form_(profile, std::move(installFolder), ports),
      calLayout_(planLayout(profile).cal) {
    const PlanLayout layout = planLayout(profile);
    SetWindowTextW(handle(), widen(layout.window.title).c_str());
    INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_DATE_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&commonControls);

    // An edit field shows its placeholder while it is empty and has no focus;
    // in some channels also as its tooltip.
    const auto edit = [this](const ControlLayout& field, int id) {
        const HWND created =
            control(L"EDIT", field, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, id);
        const std::wstring placeholder = widen(field.placeholder);
        SendMessageW(created, EM_SETCUEBANNER, FALSE,
                     reinterpret_cast<LPARAM>(placeholder.c_str()));
        if (field.placeholderTip) {
            if (tooltips_ == nullptr) {
                tooltips_ =
                    CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
            }
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = handle();
            tool.uId = reinterpret_cast<UINT_PTR>(created);
            tool.lpszText = const_cast<wchar_t*>(placeholder.c_str());
            SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        }
        return created;
    };
    button(layout.button1, kButton1);
    // One line high: the command, and under it the scheduler's answer, which
    // the scroll bar leads to.
    memo1_ = control(L"EDIT", layout.memo1,
                     ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, kMemo1);
    time_ = edit(layout.time, kTime);
    cal_ = control(MONTHCAL_CLASSW, layout.cal, WS_TABSTOP, 0, kCal);
    taskName_ = edit(layout.taskName, kTaskName);
    res_ = comboBox(layout.res, kRes);
    minutes_ = edit(layout.minutes, kMinutes);
    arrangeTabOrder(layout.tabOrder());

    form_.FormCreate();
    syncFromForm();
    form_.onViewChanged = [this] { syncFromForm(); };
    fitCalendar();
    // The colon after the hour is added as the key is released.
    SetWindowSubclass(time_, &PlanWindow::timeProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

PlanWindow::~PlanWindow() {
    RemoveWindowSubclass(time_, &PlanWindow::timeProc, 0);
}

void PlanWindow::fitCalendar() {
    // A month takes the room its font and the system's day names need: the
    // size the control asks for, in the window's font where that fits, else
    // in the largest smaller one that does; the today line only where it
    // fits below the month.
    const auto needed = [this](bool todayLine) {
        const LONG_PTR style = GetWindowLongPtrW(cal_, GWL_STYLE);
        SetWindowLongPtrW(cal_, GWL_STYLE, todayLine ? style & ~MCS_NOTODAY : style | MCS_NOTODAY);
        RECT size{};
        SendMessageW(cal_, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&size));
        return size;
    };
    const int width = scaled(calLayout_.place.width);
    const int height = scaled(calLayout_.place.height);
    RECT size{};
    for (int pixels = calLayout_.fontPixels; pixels >= kCalSmallestFontPixels; --pixels) {
        SendMessageW(cal_, WM_SETFONT, reinterpret_cast<WPARAM>(font(pixels)), FALSE);
        size = needed(true);
        if (size.bottom > height) size = needed(false);
        if (size.right <= width && size.bottom <= height) break;
    }
    SetWindowPos(cal_, nullptr, 0, 0, std::min<int>(size.right, width),
                 std::min<int>(size.bottom, height), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlanWindow::showOver(HWND over) {
    if (!shownBefore_) {
        shownBefore_ = true;
        RECT area;
        GetWindowRect(over, &area);
        RECT frame;
        GetWindowRect(handle(), &frame);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        SetWindowPos(handle(), nullptr, (area.left + area.right - width) / 2,
                     (area.top + area.bottom - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    ShowWindow(handle(), SW_SHOWNORMAL);
    UpdateWindow(handle());
    BringWindowToTop(handle());
}

void PlanWindow::syncFromForm() {
    syncing_ = true;
    const PlanFormView& view = form_.view();
    // True when `field` was given the text.
    const auto showText = [](HWND field, const std::string& text) {
        if (windowText(field) == text) return false;
        SetWindowTextW(field, widen(text).c_str());
        return true;
    };
    if (showText(time_, view.time)) {
        SendMessageW(time_, EM_SETSEL, static_cast<WPARAM>(view.timeCaret), view.timeCaret);
    }
    showText(taskName_, view.taskName);
    showText(minutes_, view.minutes);
    // The edit control's lines end in CR LF, the view's in LF.
    std::string memo;
    for (const char c : view.memo1) {
        if (c == '\n') memo += '\r';
        memo += c;
    }
    showText(memo1_, memo);
    showComboBox(res_, view.res);
    SYSTEMTIME date{};
    SendMessageW(cal_, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&date));
    if (date.wYear != view.cal.year || date.wMonth != view.cal.month || date.wDay != view.cal.day) {
        date = SYSTEMTIME{};
        date.wYear = static_cast<WORD>(view.cal.year);
        date.wMonth = static_cast<WORD>(view.cal.month);
        date.wDay = static_cast<WORD>(view.cal.day);
        SendMessageW(cal_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&date));
    }
    syncing_ = false;
}

LRESULT CALLBACK PlanWindow::timeProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR /*id*/, DWORD_PTR self) {
    const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
    if (message == WM_KEYUP) {
        auto* window = reinterpret_cast<PlanWindow*>(self);
        window->form_.TimeKeyUp(static_cast<std::uint16_t>(wParam));
        window->syncFromForm();
    }
    return result;
}

void PlanWindow::onCommand(int id, int notification) {
    if (syncing_) return;
    if (id == kButton1 && notification == BN_CLICKED) {
        form_.Button1Click();
        syncFromForm();
        return;
    }
    if (id == kRes && notification == CBN_SELCHANGE) {
        form_.view().res.select(static_cast<int>(SendMessageW(res_, CB_GETCURSEL, 0, 0)));
        syncFromForm();
        return;
    }
    if (id == kRes && notification == CBN_EDITCHANGE) {
        form_.view().res.type(windowText(res_));
        return;
    }
    if (notification != EN_CHANGE) return;
    switch (id) {
        case kTime:
            form_.view().time = windowText(time_);
            break;
        case kTaskName:
            form_.view().taskName = windowText(taskName_);
            break;
        case kMinutes:
            form_.view().minutes = windowText(minutes_);
            break;
        case kMemo1:
            form_.view().memo1 = windowText(memo1_);
            std::erase(form_.view().memo1, '\r');
            break;
        default:
            break;
    }
}

void PlanWindow::onNotify(const NMHDR& header) {
    if (header.hwndFrom != cal_ || header.code != MCN_SELCHANGE) return;
    const auto& change = reinterpret_cast<const NMSELCHANGE&>(header);
    form_.view().cal = {change.stSelStart.wYear, change.stSelStart.wMonth, change.stSelStart.wDay};
}

bool PlanWindow::onClose() {
    ShowWindow(handle(), SW_HIDE);
    return true;
}

}  // namespace tessaly::ui
