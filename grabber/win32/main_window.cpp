#include "grabber/win32/main_window.h"

#include <exception>

#include <commctrl.h>  // after windows.h, which it needs

#include "common/error_text.h"
#include "grabber/layouts.h"
#include "platform/windows/wide_text.h"

namespace tessaly::ui {

MainWindow::MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                       Ticker& ticker)
    : TopWindow(L"TessalyRecorder", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                mainLayout(profile).window.width, mainLayout(profile).window.height),
      profile_(profile),
      form_(profile, std::move(settings), ports),
      messages_(ports.messages) {
    const MainLayout layout = mainLayout(profile);
    memo_ = control(L"EDIT", layout.memo1,
                    ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP |
                        (layout.memoWraps ? 0 : (ES_AUTOHSCROLL | WS_HSCROLL)),
                    WS_EX_CLIENTEDGE, kMemo1);
    start_ = button(layout.start, kStart);
    mtl_ = comboBox(layout.mtl, kMtl);
    res_ = comboBox(layout.res, kRes);
    pi_ = button(layout.pi, kPi);
    growToText(label(layout.label2, kLabel2), layout.label2.wraps);
    growToText(label(layout.mh, kMh), layout.mh.wraps);
    sm_ = label(layout.sm, kSm);
    tth_ = label(layout.tth, kTth);
    growToText(tth_, layout.tth.wraps);
    ShowWindow(tth_, SW_HIDE);
    arrangeTabOrder(layout.tabOrder());

    COMBOBOXINFO mtlParts{};
    mtlParts.cbSize = sizeof mtlParts;
    GetComboBoxInfo(mtl_, &mtlParts);
    mtlEdit_ = mtlParts.hwndItem;
    SetWindowSubclass(mtlEdit_, &MainWindow::mtlEditProc, 0, reinterpret_cast<DWORD_PTR>(this));

    syncFromForm();

    form_.onViewChanged = [this] { syncFromForm(); };
    timer1_ = ticker.every(MainForm::kTimer1Interval, [this] {
        guarded([this] { form_.Timer1Timer(); });
        if (form_.closeReady()) PostMessageW(handle(), WM_CLOSE, 0, 0);
    });
}

bool MainWindow::onClose() {
    if (form_.FormCloseQuery()) return false;
    syncFromForm();
    return true;
}

MainWindow::~MainWindow() {
    timer1_.reset();
    RemoveWindowSubclass(mtlEdit_, &MainWindow::mtlEditProc, 0);
}

LRESULT CALLBACK MainWindow::mtlEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR self) {
    if (message == WM_KEYDOWN) {
        reinterpret_cast<MainWindow*>(self)->mtlErasing_ = wParam == VK_BACK || wParam == VK_DELETE;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

std::string MainWindow::typedMinutes() {
    std::string typed = windowText(mtl_);
    if (!profile_.MtlCompletes || mtlErasing_) return typed;
    const std::string* item = form_.view().mtl.completion(typed);
    if (item == nullptr || *item == typed) return typed;
    syncing_ = true;
    SetWindowTextW(mtl_, widen(*item).c_str());
    syncing_ = false;
    // The completed rest is selected, so the next key typed replaces it; the
    // selection waits until the edit field has handled the typed key.
    PostMessageW(mtlEdit_, EM_SETSEL, widen(typed).size(), -1);
    return *item;
}

void MainWindow::formShow(const std::vector<std::string>& args) {
    showCentered(handle());
    guarded([this, &args] { form_.FormShow(args); });
}

template <typename Handler>
void MainWindow::guarded(Handler handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        syncFromForm();
        messages_.showWithCause(standardErrorText(error.what()), causeOf(error));
    }
    syncFromForm();
}

void MainWindow::onCommand(int id, int notification) {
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
                view.mtl.type(notification == CBN_EDITCHANGE ? typedMinutes()
                                                             : comboBoxText(mtl_, notification));
                guarded([this] { form_.MtlChange(); });
            }
            break;
        case kRes:
            if (notification == CBN_EDITCHANGE || notification == CBN_SELCHANGE) {
                view.res.type(comboBoxText(res_, notification));
            }
            break;
        default:
            break;
    }
}

void MainWindow::syncFromForm() {
    if (!IsWindow(handle())) return;
    syncing_ = true;
    const MainFormView& view = form_.view();
    SetWindowTextW(handle(), widen(view.title).c_str());
    showComboBox(mtl_, view.mtl);
    showComboBox(res_, view.res);
    // Synced after every stored part: the playlist text is set only when it changed.
    if (shownMemoLines_ != view.memo1Lines) {
        shownMemoLines_ = view.memo1Lines;
        std::string text;
        for (const std::string& line : view.memo1Lines) {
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
