#pragma once

#include <cstdint>
#include <string>

#include <QWidget>

#include "channels/channel_profile.h"
#include "grabber/plan_form.h"

class QCalendarWidget;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessaly::ui {

// The planner window "Eine Aufnahme planen": mirrors the PlanForm's view to
// its widgets and forwards their events to the form's handlers. Created
// hidden with the main window; closing it only hides it, and the fields keep
// their contents. `installFolder` is the text the planner's command names the
// programs' folder by, ending in its separator.
class PlanWindow : public QWidget {
    Q_OBJECT
public:
    PlanWindow(const ChannelProfile& profile, std::string installFolder, PlanPorts ports,
               QWidget* parent = nullptr);

    [[nodiscard]] PlanForm& form() { return form_; }

    // Qt key code to the virtual key code the form expects (Backspace 8, Delete 46).
    [[nodiscard]] static std::uint16_t virtualKey(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Copies the form's view to the widgets; a field that shows its text
    // already is left alone, so the caret of a user who types stays put.
    void syncFromForm();

    PlanForm form_;
    bool shownBefore_ = false;

    QLineEdit* time_ = nullptr;
    QLineEdit* taskName_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QComboBox* res_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QCalendarWidget* cal_ = nullptr;
};

}  // namespace tessaly::ui
