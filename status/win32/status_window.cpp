#include "status/win32/status_window.h"

#include <exception>

#include <commctrl.h>  // after windows.h, which it needs

#include "common/error_text.h"
#include "platform/windows/wide_text.h"

namespace tessaly::ui {
namespace {

const wchar_t kWindowClass[] = L"TessalyStatus";
constexpr int kClientWidth = 1080;
constexpr int kClientHeight = 142;
constexpr int kDropDownHeight = 200;

// The label's size for its text, as an auto-sized label has.
void fitToText(HWND label, const std::wstring& text) {
    const SIZE size = textExtent(label, text);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

StatusWindow::StatusWindow(StatusForm& form, Ticker& ticker, MessageBox& messages)
    : TopWindow(kWindowClass, WS_OVERLAPPEDWINDOW, kClientWidth, kClientHeight),
      form_(form),
      messages_(messages) {
    SetWindowTextW(handle(), L"Status");
    INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&commonControls);
    const auto control = [this](const wchar_t* kind, std::string_view text, DWORD style,
                                ControlPlace place, int id, int fontPixels) {
        return TopWindow::control(kind, text, style, 0, place, id, fontPixels);
    };

    statusOf_ = control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                        {8, 2, 145, kDropDownHeight}, kStatusOf, 11);
    url_ = control(L"STATIC", "URL steht hier", SS_CENTER, {8, 36, 1065, 23}, kUrl, 19);
    ShowWindow(url_, SW_HIDE);
    playF_ = control(L"BUTTON", "Fertige Datei abspielen", BS_PUSHBUTTON | WS_TABSTOP,
                     {180, 72, 119, 25}, kPlayF, 11);
    growToText(control(L"STATIC", "ist jetzt gespeichert!", SS_LEFTNOWORDWRAP, {464, 75, 168, 23},
                       kIns, 19),
               false);
    playDoneParts_ = control(L"BUTTON", "Bereits heruntergeladene Teile mit VLC abspielen",
                             BS_PUSHBUTTON | WS_TABSTOP, {814, 73, 259, 25}, kPlayDoneParts, 11);
    fs_ = control(L"STATIC", "Segmentgröße:", SS_CENTER, {184, 104, 733, 23}, kFs, 19);
    ei_ = control(L"STATIC", "", SS_LEFT, {8, 107, 0, 0}, kEi, 16);
    status_ = control(PROGRESS_CLASSW, "", 0, {923, 110, 150, 17}, kStatus, 11);

    run([this] { form_.FormCreate(); });
    timer1_ = ticker.every(std::chrono::milliseconds(200),
                           [this] { run([this] { form_.Timer1Timer(); }); });
}

StatusWindow::~StatusWindow() {
    timer1_.reset();
}

void StatusWindow::show() {
    showCentered(handle());
}

template <typename Handler>
void StatusWindow::run(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        messages_.show(standardErrorText(error.what()));
    }
    syncFromForm();
}

void StatusWindow::onCommand(int id, int notification) {
    if (syncing_) return;
    if (id == kStatusOf && notification == CBN_SELCHANGE) {
        const auto index = static_cast<int>(SendMessageW(statusOf_, CB_GETCURSEL, 0, 0));
        run([this, index] { form_.userPicksEntry(index); });
    } else if (id == kStatusOf && notification == CBN_EDITCHANGE) {
        run([this] { form_.userTypesText(windowText(statusOf_)); });
    } else if (id == kPlayF && notification == BN_CLICKED) {
        run([this] { form_.PlayFClick(); });
    } else if (id == kPlayDoneParts && notification == BN_CLICKED) {
        run([this] { form_.PlayDonePartsClick(); });
    }
}

void StatusWindow::syncFromForm() {
    if (!IsWindow(handle())) return;
    syncing_ = true;
    const StatusFormView& view = form_.view();
    showComboBox(statusOf_, view.statusOf);
    SetWindowTextW(url_, widen(view.urlText).c_str());
    ShowWindow(url_, view.urlVisible ? SW_SHOW : SW_HIDE);
    if (windowText(ei_) != view.eiText) {
        const std::wstring ei = widen(view.eiText);
        SetWindowTextW(ei_, ei.c_str());
        fitToText(ei_, ei);
    }
    const int maximum = view.barMaximum;
    const int position = view.barPosition;
    SendMessageW(status_, PBM_SETRANGE32, 0, maximum > 0 ? maximum : 1);
    SendMessageW(status_, PBM_SETPOS,
                 maximum > 0 ? (position > maximum ? maximum : position) : (position > 0 ? 1 : 0),
                 0);
    ShowWindow(playF_, view.playFVisible ? SW_SHOW : SW_HIDE);
    if (windowText(fs_) != view.fsText) SetWindowTextW(fs_, widen(view.fsText).c_str());
    syncing_ = false;
}

}  // namespace tessaly::ui
