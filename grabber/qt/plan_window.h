#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "channels/channel_profile.h"
#include "grabber/plan_form.h"
#include "ports/message_box.h"
#include "ports/recording_folder.h"

class QCalendarWidget;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tessaly::ui {

// The planner window "Eine Aufnahme planen". Created hidden with the main
// window; closing it only hides it, and the fields keep their contents.
// Without `messageBox` it shows QMessageBoxes; `installFolder` is the text the
// planner's command names the programs' folder by, ending in its separator.
class PlanWindow : public QWidget {
    Q_OBJECT
public:
    PlanWindow(const ChannelProfile& profile, RecordingFolder& folder, QWidget* parent,
               MessageBox* messageBox, std::string installFolder,
               std::function<PlanDate()> today = localToday);
    ~PlanWindow() override;

    [[nodiscard]] PlanForm& form() { return *form_; }

    // Qt key code to the virtual key code the form expects (Backspace 8, Delete 46).
    [[nodiscard]] static std::uint16_t virtualKey(int qtKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class RefreshingMessageBox;

    void refreshMemo();

    std::unique_ptr<MessageBox> ownBox_;
    std::unique_ptr<RefreshingMessageBox> box_;
    std::unique_ptr<PlanForm> form_;
    bool shownBefore_ = false;

    QLineEdit* time_ = nullptr;
    QLineEdit* taskName_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QComboBox* res_ = nullptr;
    QPushButton* button1_ = nullptr;
    QLineEdit* memo1_ = nullptr;
    QCalendarWidget* cal_ = nullptr;
};

}  // namespace tessaly::ui
