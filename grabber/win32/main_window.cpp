#include "grabber/win32/main_window.h"

#include <exception>

#include <commctrl.h>  // after windows.h, which it needs

#include "common/error_text.h"
#include "platform/windows/wide_text.h"

namespace tessaly::ui {
namespace {

const wchar_t kWindowClass[] = L"TessalyRecorder";
constexpr int kClientWidth = 781;
constexpr int kClientHeight = 264;
// A combo box's height includes its open list.
constexpr int kDropDownHeight = 200;

}  // namespace

MainWindow::MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                       Ticker& ticker, MessageBox& messages)
    : TopWindow(kWindowClass, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                kClientWidth, kClientHeight),
      profile_(profile),
      form_(profile, std::move(settings), ports),
      messages_(messages) {
    const auto control = [this](const wchar_t* kind, std::string_view text, DWORD style,
                                DWORD exStyle, Rect r, int id, int fontPixels) {
        return TopWindow::control(kind, text, style, exStyle, {r.left, r.top, r.width, r.height},
                                  id, fontPixels);
    };

    // Created in tab order: Memo1, Start, Mtl, Res, Pi; the labels take no focus.
    memo_ = control(L"EDIT", "",
                    ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_TABSTOP |
                        (profile.MemoWraps ? 0 : (ES_AUTOHSCROLL | WS_HSCROLL)),
                    WS_EX_CLIENTEDGE, {12, 26, 667, 224}, kMemo1, 11);
    start_ =
        control(L"BUTTON", "Start", BS_PUSHBUTTON | WS_TABSTOP, 0, {12, 0, 75, 25}, kStart, 11);
    mtl_ = control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
                   {200, 1, 49, kDropDownHeight}, kMtl, 11);
    res_ = control(L"COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
                   {272, 4, 157, kDropDownHeight}, kRes, 11);
    pi_ = control(L"BUTTON", "Aufnahme planen", BS_PUSHBUTTON | WS_TABSTOP, 0, {680, 0, 101, 25},
                  kPi, 11);
    growToText(control(L"STATIC", "Minuten zu laden:", SS_LEFT, 0, {113, 5, 85, 13}, kLabel2, 11),
               false);
    growToText(control(L"STATIC", "Bereits gespeicherte Minuten:", SS_CENTER, 0, {684, 28, 97, 57},
                       kMh, 16),
               true);
    sm_ = control(L"STATIC", "", SS_CENTER, 0, profile.SmGeometry, kSm, 21);
    tth_ = control(L"STATIC", profile.TthCaption, SS_CENTER, 0, {684, 140, 91, 53}, kTth, 11);
    growToText(tth_, true);
    ShowWindow(tth_, SW_HIDE);

    COMBOBOXINFO mtlParts{};
    mtlParts.cbSize = sizeof mtlParts;
    GetComboBoxInfo(mtl_, &mtlParts);
    mtlEdit_ = mtlParts.hwndItem;
    SetWindowSubclass(mtlEdit_, &MainWindow::mtlEditProc, 0, reinterpret_cast<DWORD_PTR>(this));

    syncFromForm();

    form_.onViewChanged = [this] { syncFromForm(); };
    timer1_ =
        ticker.every(std::chrono::seconds(1), [this] { guarded([this] { form_.Timer1Timer(); }); });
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
        messages_.show(standardErrorText(error.what()));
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
