#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ports/clock.h"
#include "status/status_form.h"
#include "ui/win32/top_window.h"

namespace tessaly::ui {

// The monitor's window on Win32: mirrors its StatusForm's view to its
// controls and forwards the user's actions to the form's handlers. The poll
// runs five times a second on `ticker` from construction on.
class StatusWindow final : public TopWindow {
public:
    // The controls' ids (GetDlgItem).
    enum ControlId : int { kStatusOf = 100, kUrl, kPlayF, kIns, kPlayDoneParts, kFs, kEi, kStatus };

    StatusWindow(std::filesystem::path installDir, const SystemFacts& facts, StatusPorts ports,
                 Ticker& ticker, MessageBox& messages);
    ~StatusWindow() override;
    void show();
    [[nodiscard]] StatusForm& form() { return form_; }

private:
    void onCommand(int id, int notification) override;
    template <typename Handler>
    void run(Handler&& handler);
    void syncFromForm();

    StatusForm form_;
    MessageBox& messages_;
    HWND statusOf_ = nullptr;
    HWND url_ = nullptr;
    HWND playF_ = nullptr;
    HWND playDoneParts_ = nullptr;
    HWND fs_ = nullptr;
    HWND ei_ = nullptr;
    HWND status_ = nullptr;
    std::unique_ptr<Ticker::Subscription> timer1_;
    bool syncing_ = false;
};

}  // namespace tessaly::ui
