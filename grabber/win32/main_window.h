#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grabber/main_form.h"
#include "ports/clock.h"
#include "ui/win32/top_window.h"

namespace tessaly::ui {

// The recorder's main window on Win32: mirrors the MainForm's view to its
// standard controls and forwards their notifications to the form's handlers;
// `ticker` drives the form's one-second timer. An error that leaves a
// handler is shown as the standard error in the recording's message box; the
// program goes on.
class MainWindow final : public TopWindow {
public:
    // The controls' ids (GetDlgItem).
    enum ControlId : int { kMemo1 = 100, kStart, kMtl, kRes, kPi, kLabel2, kMh, kSm, kTth };

    MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
               Ticker& ticker);
    ~MainWindow() override;
    // What "Aufnahme planen" does: shows the planner.
    void setPlanner(std::function<void()> showPlanner) {
        form_.onShowPlanner = std::move(showPlanner);
    }
    // The show step: centres and shows the window, then runs the command line.
    void formShow(const std::vector<std::string>& args);
    [[nodiscard]] MainForm& form() { return form_; }

private:
    void onCommand(int id, int notification) override;
    // Put off while mkvmerge makes the recording's file (see MainForm::FormCloseQuery).
    bool onClose() override;
    template <typename Handler>
    void guarded(Handler handler);
    void syncFromForm();
    // Mtl's typed text, completed from its entries where the channel does so.
    [[nodiscard]] std::string typedMinutes();
    static LRESULT CALLBACK mtlEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR self);

    const ChannelProfile& profile_;
    MainForm form_;
    MessageBox& messages_;
    HWND start_ = nullptr;
    HWND mtl_ = nullptr;
    HWND res_ = nullptr;
    HWND pi_ = nullptr;
    HWND memo_ = nullptr;
    HWND sm_ = nullptr;
    HWND tth_ = nullptr;
    HWND mtlEdit_ = nullptr;
    // The last key pressed in Mtl erased text (Backspace, Delete): no completion.
    bool mtlErasing_ = false;
    std::vector<std::string> shownMemoLines_;
    std::unique_ptr<Ticker::Subscription> timer1_;
    bool syncing_ = false;
};

}  // namespace tessaly::ui
