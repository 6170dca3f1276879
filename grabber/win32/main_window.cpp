#include "grabber/win32/main_window.h"

#include <exception>

#include "common/error_text.h"
#include "platform/windows/wide_text.h"

namespace tessaly::ui {
namespace {

const wchar_t kWindowClass[] = L"TessalyRecorder";
constexpr int kClientWidth = 781;
constexpr int kClientHeight = 264;
// A combo box's height includes its open list.
constexpr int kDropDownHeight = 200;

enum ControlId : int { kMemo1 = 100, kStart, kMtl, kRes, kPi, kLabel2, kMh, kSm, kTth };

std::string windowText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

std::string itemText(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, index, 0);
    if (length == CB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return narrow(text);
}

}  // namespace

MainWindow::MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                       Ticker& ticker, MessageBox& messages)
    : form_(profile, std::move(settings), ports), messages_(messages) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MainWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    window_ = CreateWindowExW(0, kWindowClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, this);

    const HFONT font11 = fonts_.emplace_back(windowFont(11));
    const HFONT font16 = fonts_.emplace_back(windowFont(16));
    const HFONT font21 = fonts_.emplace_back(windowFont(21));
    const auto control = [&](const wchar_t* kind, std::string_view text, DWORD controlStyle,
                             DWORD exStyle, Rect r, int id, HFONT font) {
        const HWND made = CreateWindowExW(
            exStyle, kind, widen(text).c_str(), WS_CHILD | WS_VISIBLE | controlStyle, r.left, r.top,
            r.width, r.height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
            nullptr);
        SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return made;
    };

    // Created in tab order: Memo1, Start, Mtl, Res, Pi; the labels take no focus.
    memo_ = control(L"EDIT", "",
                    ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP |
                        (profile.MemoWraps ? 0 : (ES_AUTOHSCROLL | WS_HSCROLL)),
                    WS_EX_CLIENTEDGE, {12, 26, 667, 224}, kMemo1, font11);
    start_ =
        control(L"BUTTON", "Start", BS_PUSHBUTTON | WS_TABSTOP, 0, {12, 0, 75, 25}, kStart, font11);
    mtl_ = control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
                   {200, 1, 49, kDropDownHeight}, kMtl, font11);
    res_ = control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
                   {272, 4, 157, kDropDownHeight}, kRes, font11);
    pi_ = control(L"BUTTON", "Aufnahme planen", BS_PUSHBUTTON | WS_TABSTOP, 0, {680, 0, 101, 25},
                  kPi, font11);
    control(L"STATIC", "Minuten zu laden:", SS_LEFT, 0, {113, 5, 85, 13}, kLabel2, font11);
    control(L"STATIC", "Bereits gespeicherte Minuten:", SS_CENTER, 0, {684, 28, 97, 57}, kMh,
            font16);
    sm_ = control(L"STATIC", "", SS_CENTER, 0, profile.SmGeometry, kSm, font21);
    tth_ = control(L"STATIC", profile.TthCaption, SS_CENTER, 0, {684, 140, 91, 53}, kTth, font11);
    ShowWindow(tth_, SW_HIDE);

    for (const std::string& item : form_.view().mtlItems) {
        SendMessageW(mtl_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    }
    for (const std::string& item : form_.view().resItems) {
        SendMessageW(res_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(item).c_str()));
    }
    syncFromForm();

    form_.onViewChanged = [this] { syncFromForm(); };
    timer1_ =
        ticker.every(std::chrono::seconds(1), [this] { guarded([this] { form_.Timer1Timer(); }); });
}

MainWindow::~MainWindow() {
    timer1_.reset();
    if (IsWindow(window_)) DestroyWindow(window_);
    for (const HFONT font : fonts_) DeleteObject(font);
}

void MainWindow::formShow(const std::vector<std::string>& args) {
    RECT frame;
    GetWindowRect(window_, &frame);
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    guarded([this, &args] { form_.FormShow(args); });
}

template <typename Handler>
void MainWindow::guarded(Handler handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        syncFromForm();
        messages_.show(standardErrorText(error.what()));
    }
    syncFromForm();
}

LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void MainWindow::command(int id, int notification) {
    if (syncing_) return;
    MainFormView& view = form_.view();
    switch (id) {
        case kStart:
            if (notification == BN_CLICKED) guarded([this] { form_.StartClick(); });
            break;
        case kPi:
            if (notification == BN_CLICKED) guarded([this] { form_.PiClick(); });
            break;
        case kMtl:
            if (notification == CBN_EDITCHANGE || notification == CBN_SELCHANGE) {
                // On a selection the edit field still shows the old text.
                const auto index = static_cast<int>(SendMessageW(mtl_, CB_GETCURSEL, 0, 0));
                view.mtlText = notification == CBN_SELCHANGE && index >= 0 ? itemText(mtl_, index)
                                                                           : windowText(mtl_);
                guarded([this] { form_.MtlChange(); });
            }
            break;
        case kRes:
            if (notification == CBN_EDITCHANGE || notification == CBN_SELCHANGE) {
                const auto index = static_cast<int>(SendMessageW(res_, CB_GETCURSEL, 0, 0));
                view.resText = notification == CBN_SELCHANGE && index >= 0 ? itemText(res_, index)
                                                                           : windowText(res_);
                view.resIndex = index >= 0 && itemText(res_, index) == view.resText ? index : -1;
            }
            break;
        default:
            break;
    }
}

void MainWindow::syncFromForm() {
    if (!IsWindow(window_)) return;
    syncing_ = true;
    const MainFormView& view = form_.view();
    SetWindowTextW(window_, widen(view.title).c_str());
    if (windowText(mtl_) != view.mtlText) SetWindowTextW(mtl_, widen(view.mtlText).c_str());
    if (static_cast<int>(SendMessageW(res_, CB_GETCURSEL, 0, 0)) != view.resIndex) {
        SendMessageW(res_, CB_SETCURSEL, static_cast<WPARAM>(view.resIndex), 0);
    }
    if (windowText(res_) != view.resText) SetWindowTextW(res_, widen(view.resText).c_str());
    // Synced after every stored part: the playlist text is set only when it changed.
    if (shownMemoLines_ != view.memoLines) {
        shownMemoLines_ = view.memoLines;
        std::string text;
        for (const std::string& line : view.memoLines) {
            if (!text.empty()) text += "\r\n";
            text += line;
        }
        SetWindowTextW(memo_, widen(text).c_str());
    }
    if (windowText(sm_) != view.smText) SetWindowTextW(sm_, widen(view.smText).c_str());
    ShowWindow(tth_, view.tthVisible ? SW_SHOW : SW_HIDE);
    syncing_ = false;
}

}  // namespace tessaly::ui
