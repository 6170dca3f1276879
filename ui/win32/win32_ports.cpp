/*
 * Implements the core's event pump, ticker and message box on the Win32 message queue, together
 * with helpers for the windows' controls. Messages taken by the pump's loops pass through
 * dispatch(), which notes WM_QUIT in quitting_, and that flag ends the loops. The ticker depends
 * on a running pump: its timers arrive as WM_TIMER at a hidden window. The control helpers convert
 * text with widen() and narrow() at the border to Windows.
 */
#include "ui/win32/win32_ports.h"

#include <shellapi.h>  // after windows.h, which it needs

#include <algorithm>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace tessaly::ui {
namespace {

const wchar_t kTickerClass[] = L"TessalyTicker";

class TimerSubscription final : public Ticker::Subscription {
public:
    TimerSubscription(std::function<void()> stop) : stop_(std::move(stop)) {}
    // Destroying the subscription is what ends it: stop_ kills the timer and forgets its tick.
    ~TimerSubscription() override { stop_(); }

private:
    std::function<void()> stop_;
};

}  // namespace

void Win32EventPump::dispatch(MSG& msg) {
    if (msg.message == WM_QUIT) {
        // Stays set, so a quit met in a handler's wait also ends run(), with the exit code noted
        // here.
        quitting_ = true;
        exitCode_ = static_cast<int>(msg.wParam);
        return;
    }
    // IsDialogMessageW handles Tab and the other dialog keys and has already dispatched a message
    // it accepts; dispatching it again would process it twice.
    if (dialogWindow != nullptr && IsDialogMessageW(dialogWindow, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Win32EventPump::processMessages() {
    MSG msg;
    while (!quitting_ && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(msg);
}

// Peeking does not take WM_PAINT out of the queue. The first loop ends because painting marks the
// area as valid, so a window procedure that handles WM_PAINT must do that.
void Win32EventPump::processPaintEvents() {
    // Repaints and timers only; keyboard and mouse wait in the queue.
    MSG msg;
    while (!quitting_ && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) dispatch(msg);
    while (!quitting_ && PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) dispatch(msg);
    passCloseRequests();
}

// A close is no input that may wait for the handler: the title bar's button,
// Alt+F4 and a WM_CLOSE from outside go through, and the quit that follows
// them ends the handler's waits.
void Win32EventPump::passCloseRequests() {
    // WM_QUIT belongs here because PeekMessageW returns it whatever kind is asked for.
    const auto isClose = [](const MSG& msg) {
        switch (msg.message) {
            case WM_CLOSE:
            case WM_QUIT:
                return true;
            case WM_SYSCOMMAND:
                // Windows uses the low four bits of the command itself: 0xF063 masked gives
                // 0xF060, which is SC_CLOSE.
                return (msg.wParam & 0xFFF0) == SC_CLOSE;
            case WM_NCLBUTTONDOWN:
            case WM_NCLBUTTONUP:
                return msg.wParam == HTCLOSE;
            case WM_SYSKEYDOWN:
                // The Alt of Alt+F4 is pressed first.
                return msg.wParam == VK_F4 || msg.wParam == VK_MENU;
            default:
                return false;
        }
    };
    static constexpr UINT kKinds[] = {WM_CLOSE,       WM_SYSCOMMAND, WM_NCLBUTTONDOWN,
                                      WM_NCLBUTTONUP, WM_SYSKEYDOWN, WM_QUIT};
    // One close message may post the next (Alt+F4 the close command, that
    // WM_CLOSE, the window's end WM_QUIT): round after round until none is left.
    MSG msg;
    for (bool passed = true; passed && !quitting_;) {
        passed = false;
        for (const UINT kind : kKinds) {
            // Looks without removing, so a message that is no close, such as another key pressed
            // with Alt, keeps its place in the queue.
            while (!quitting_ && PeekMessageW(&msg, nullptr, kind, kind, PM_NOREMOVE) &&
                   isClose(msg)) {
                PeekMessageW(&msg, nullptr, kind, kind, PM_REMOVE);
                dispatch(msg);
                passed = true;
            }
        }
    }
}

int Win32EventPump::run() {
    MSG msg;
    // A handler may have met WM_QUIT in processMessages() already. It is then gone from the queue,
    // and without this test GetMessageW would go on waiting.
    while (!quitting_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // -1 reports an error and leaves no message to dispatch; 0 means WM_QUIT, whose wParam
        // carries the exit code.
        if (got == -1) break;
        if (got == 0) msg.message = WM_QUIT;
        dispatch(msg);
    }
    return exitCode_;
}

Win32Ticker::Win32Ticker() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &Win32Ticker::windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTickerClass;
    RegisterClassW(&windowClass);  // fails harmlessly when already registered
    // HWND_MESSAGE makes a window that is never shown and only receives messages, here the
    // timers'.
    window_ = CreateWindowExW(0, kTickerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
    // The window keeps this object's address, so the ticker must stay where it is in memory while
    // the window exists.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Ticker::~Win32Ticker() {
    DestroyWindow(window_);
}

LRESULT CALLBACK Win32Ticker::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        auto* self = reinterpret_cast<Win32Ticker*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            // KillTimer leaves a WM_TIMER that is already queued. Its id is no longer in ticks_ by
            // then, and the message does nothing.
            const auto found = self->ticks_.find(static_cast<UINT_PTR>(wParam));
            if (found != self->ticks_.end()) {
                // A copy: the tick may end its own subscription.
                const std::function<void()> tick = found->second;
                tick();
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::unique_ptr<Ticker::Subscription> Win32Ticker::every(std::chrono::milliseconds interval,
                                                         std::function<void()> tick) {
    // Ids count up and are not handed out again, so a late message of an ended timer cannot run a
    // newer one's tick.
    const UINT_PTR id = nextId_++;
    ticks_[id] = std::move(tick);
    SetTimer(window_, id, static_cast<UINT>(interval.count()), nullptr);
    // The subscription calls back into this ticker and must therefore end before the ticker does.
    return std::make_unique<TimerSubscription>([this, id] {
        KillTimer(window_, id);
        ticks_.erase(id);
    });
}

void Win32MessageBox::show(const std::string& text) {
    // The active window becomes the owner and takes no input while the box is open; without one
    // the box has no owner.
    MessageBoxW(GetActiveWindow(), widen(text).c_str(), widen(title_).c_str(), MB_OK);
}

HWND createControl(HWND parent, const wchar_t* kind, std::string_view text, DWORD style,
                   DWORD exStyle, Rect place, int id, HFONT font) {
    // For a child window the menu parameter carries the control's id, which comes back in its
    // notifications.
    const HWND control = CreateWindowExW(
        exStyle, kind, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, place.left, place.top,
        place.width, place.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
        GetModuleHandleW(nullptr), nullptr);
    // The control does not take over the font: the caller keeps it alive as long as the control
    // uses it, and deletes it.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return control;
}

std::string windowText(HWND control) {
    // One more for the closing null, which the resize cuts off again: "abc" needs a buffer of 4,
    // and GetWindowTextW returns 3.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

SIZE textExtent(HWND control, const std::wstring& text, int wrapWidth) {
    const HDC dc = GetDC(control);
    // A fresh device context has the system's default font, so the control's own is selected for
    // measuring and the old one put back before the release.
    const auto old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT area{0, 0, wrapWidth, 0};
    // DT_CALCRECT only measures and draws nothing; DT_NOPREFIX counts an "&" as a character. A
    // wrapWidth of 0 means one line, however long.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {area.right - area.left, area.bottom - area.top};
}

void growToText(HWND label, bool wrapped) {
    RECT area;
    GetClientRect(label, &area);
    const std::wstring text = widen(windowText(label));
    const SIZE needed = textExtent(label, text, wrapped ? area.right : 0);
    // The label only grows. At 100 by 13, a text of 120 by 13 makes it 120 wide; wrapped, the
    // width stays 100 and two lines of 13 make it 26 high.
    const int width = wrapped ? area.right : std::max<int>(area.right, needed.cx);
    const int height = std::max<int>(area.bottom, needed.cy);
    if (width != area.right || height != area.bottom) {
        SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }
}

void useNarrowMargins(HWND editOrCombo) {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    // GetComboBoxInfo fails for a plain edit field, which tells the two kinds apart. In a combo
    // box the margins belong to the edit field inside it.
    const HWND edit = GetComboBoxInfo(editOrCombo, &parts) ? parts.hwndItem : editOrCombo;
    SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 0));
}

namespace {

std::string comboItemText(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    // An index outside the list gives an empty text.
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return narrow(text);
}

}  // namespace

std::string comboBoxText(HWND combo, int notification) {
    const auto index = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    // During CBN_SELCHANGE the edit field still holds the old text, so the new one is read from
    // the list.
    return notification == CBN_SELCHANGE && index >= 0 ? comboItemText(combo, index)
                                                       : windowText(combo);
}

void showComboBox(HWND combo, const ComboBox& box) {
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    bool same = count == static_cast<int>(box.items.size());
    for (int i = 0; same && i < count; ++i) {
        same = comboItemText(combo, i) == box.items[static_cast<std::size_t>(i)];
    }
    // An unchanged list is not refilled, which keeps its selection.
    if (!same) {
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : box.items) {
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
        }
    }
    // Selecting another entry, or none, rewrites the edit field: a user who
    // has typed the model's text gets it back with the caret where it was.
    const bool typed = windowText(combo) == box.text;
    // The caret is read before the selection changes, since that can rewrite the field. If the
    // user typed the model's text and its index is -1 while an entry is selected, deselecting
    // empties the field; the text is then set again and the caret put back.
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    if (static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) != box.index) {
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(box.index), 0);
    }
    if (windowText(combo) != box.text) {
        SetWindowTextW(combo, widen(box.text).c_str());
        // Only when the field held the same text before, as the positions would not fit another
        // one.
        if (typed) SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    }
}

void showCentered(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centres in the work area, which leaves out the taskbar: 400 by 300 in a work area of 1920 by
    // 1040 lands at 760, 370.
    SetWindowPos(window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
}

HFONT windowFont(int pixelSize) {
    // A negative height asks for the height of the characters, a positive one for that of the
    // whole line cell. The caller owns the font and frees it with DeleteObject.
    return CreateFontW(-pixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

std::vector<std::string> commandLineArgs() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    // Starts at 1 because the first entry is the program itself.
    for (int i = 1; i < count; ++i) args.push_back(narrow(wide[i]));
    // Array and strings are one block, so a single LocalFree releases both, after the texts have
    // been converted.
    LocalFree(wide);
    return args;
}

}  // namespace tessaly::ui
