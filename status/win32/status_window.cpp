/*
 * Builds the native controls and keeps them in step with the form's plain state. A user action
 * goes from onCommand into the view and then to a form handler, called through run(); the form's
 * onViewChanged leads back to syncFromForm, which writes the view to the controls. The timer's
 * poll enters at run() and returns the same way. While syncFromForm writes, syncing_ is set, so
 * notifications caused by the writing are not taken for user input.
 */
#include "status/win32/status_window.h"

#include <exception>
#include <utility>

#include <commctrl.h>  // after windows.h, which it needs

#include "common/error_text.h"
#include "platform/windows/wide_text.h"
#include "status/status_layout.h"

namespace tessaly::ui {
namespace {

// The label's size for its text, as an auto-sized label has.
void fitToText(HWND label, const std::wstring& text) {
    // Only the size changes: the flags make Windows ignore the zero position and the null sibling,
    // so the label stays where the layout put it.
    const SIZE size = textExtent(label, text);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

StatusWindow::StatusWindow(std::filesystem::path installDir, const SystemFacts& facts,
                           StatusPorts ports, Ticker& ticker, MessageBox& messages)
    : TopWindow(L"TessalyStatus", WS_OVERLAPPEDWINDOW, kStatusLayout.window.width,
                kStatusLayout.window.height),
      form_(std::move(installDir), facts, ports),
      messages_(messages) {
    const StatusLayout& layout = kStatusLayout;
    SetWindowTextW(handle(), widen(layout.window.title).c_str());
    INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    // Registers the progress bar's window class; without it the control made from PROGRESS_CLASSW
    // below could not be created.
    InitCommonControlsEx(&commonControls);

    statusOf_ = comboBox(layout.statusOf, kStatusOf);
    url_ = label(layout.url, kUrl);
    ShowWindow(url_, SW_HIDE);
    playF_ = button(layout.playF, kPlayF);
    growToText(label(layout.ins, kIns), layout.ins.wraps);
    playDoneParts_ = button(layout.playDoneParts, kPlayDoneParts);
    fs_ = label(layout.fs, kFs);
    ei_ = label(layout.ei, kEi);
    status_ = control(PROGRESS_CLASSW, layout.status, 0, 0, kStatus);

    // The controls must exist by now, because a refresh inside FormCreate can already call
    // syncFromForm. The direct call afterwards shows the starting view even if FormCreate reported
    // no change.
    form_.onViewChanged = [this] { syncFromForm(); };
    run([this] { form_.FormCreate(); });
    syncFromForm();
    timer1_ =
        ticker.every(StatusForm::kTimer1Interval, [this] { run([this] { form_.Timer1Timer(); }); });
}

StatusWindow::~StatusWindow() {
    timer1_.reset();
}

void StatusWindow::show() {
    showCentered(handle());
}

template <typename Handler>
void StatusWindow::run(Handler&& handler) {
    // A C++ exception must not unwind through the Windows message dispatch, so it ends here as a
    // message and the window keeps running.
    try {
        handler();
    } catch (const std::exception& error) {
        messages_.show(standardErrorText(error.what()));
    }
}

void StatusWindow::onCommand(int id, int notification) {
    if (syncing_) return;
    if (id == kStatusOf && notification == CBN_SELCHANGE) {
        // At CBN_SELCHANGE the edit field still holds the old text, so the choice is read by
        // index.
        const auto index = static_cast<int>(SendMessageW(statusOf_, CB_GETCURSEL, 0, 0));
        if (index == CB_ERR) return;
        form_.view().statusOf.select(index);
        run([this] { form_.StatusOfChange(); });
    } else if (id == kStatusOf && notification == CBN_EDITCHANGE) {
        form_.view().statusOf.type(windowText(statusOf_));
        run([this] { form_.StatusOfChange(); });
    } else if (id == kPlayF && notification == BN_CLICKED) {
        run([this] { form_.PlayFClick(); });
    } else if (id == kPlayDoneParts && notification == BN_CLICKED) {
        run([this] { form_.PlayDonePartsClick(); });
    }
}

void StatusWindow::syncFromForm() {
    // A refresh that comes after the native window is destroyed has no controls to write to.
    if (!IsWindow(handle())) return;
    syncing_ = true;
    const StatusFormView& view = form_.view();
    // What the user typed stays while it stands for the chosen channel.
    ComboBox statusOf = view.statusOf;
    // This changes a local copy, so the form keeps the full name. With "Morv" selected and "mo"
    // typed, a poll would otherwise overwrite the typing.
    if (const std::string typed = windowText(statusOf_); statusOf.showsSelected(typed)) {
        statusOf.text = typed;
    }
    showComboBox(statusOf_, statusOf);
    SetWindowTextW(url_, widen(view.urlText).c_str());
    ShowWindow(url_, view.urlVisible ? SW_SHOW : SW_HIDE);
    if (windowText(ei_) != view.eiText) {
        const std::wstring ei = widen(view.eiText);
        SetWindowTextW(ei_, ei.c_str());
        fitToText(ei_, ei);
    }
    const int maximum = view.barMaximum;
    const int position = view.barPosition;
    // The range goes first because the bar limits a position to its current range. Position 8 of 6
    // shows 6; with a maximum of 0 the range becomes 0 to 1, so position 3 shows a full bar and 0
    // an empty one.
    SendMessageW(status_, PBM_SETRANGE32, 0, maximum > 0 ? maximum : 1);
    SendMessageW(status_, PBM_SETPOS,
                 maximum > 0 ? (position > maximum ? maximum : position) : (position > 0 ? 1 : 0),
                 0);
    ShowWindow(playF_, view.playFVisible ? SW_SHOW : SW_HIDE);
    if (windowText(fs_) != view.fsText) SetWindowTextW(fs_, widen(view.fsText).c_str());
    syncing_ = false;
}

}  // namespace tessaly::ui
