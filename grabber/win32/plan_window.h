#pragma once

#include <string>

#include "grabber/plan_form.h"
#include "ui/win32/top_window.h"

namespace tessaly::ui {

// The planner "Eine Aufnahme planen" on Win32: mirrors the PlanForm to its
// controls and forwards their changes. Closing it only hides it.
class PlanWindow final : public TopWindow {
public:
    // The controls' ids (GetDlgItem).
    enum ControlId : int { kButton1 = 200, kMemo1, kTime, kCal, kTaskName, kRes, kMinutes };

    // `installFolder` ends in "\".
    PlanWindow(const ChannelProfile& profile, std::string installFolder, PlanPorts ports);
    ~PlanWindow() override;

    // Shows the planner centred over `over` and brings it to the front.
    void showOver(HWND over);
    [[nodiscard]] PlanForm& form() { return form_; }

private:
    void onCommand(int id, int notification) override;
    void onNotify(const NMHDR& header) override;
    bool onClose() override;
    void fitCalendar();
    // Copies the form's view to the controls; a field that shows its text
    // already is left alone, so the caret of a user who types stays put.
    void syncFromForm();
    static LRESULT CALLBACK timeProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR id, DWORD_PTR self);

    PlanForm form_;
    HWND time_ = nullptr;
    HWND taskName_ = nullptr;
    HWND minutes_ = nullptr;
    HWND res_ = nullptr;
    HWND memo1_ = nullptr;
    HWND cal_ = nullptr;
    HWND tooltips_ = nullptr;
    // The calendar's place and font, the most room it may take.
    ControlLayout calLayout_;
    bool syncing_ = false;
    bool shownBefore_ = false;
};

}  // namespace tessaly::ui
