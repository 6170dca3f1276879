#pragma once

#include <filesystem>
#include <memory>

#include <QWidget>

#include "ports/clock.h"
#include "ports/message_box.h"
#include "status/status_form.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tessaly::ui {

// The monitor's window: mirrors its StatusForm's view to its widgets and
// forwards the user's actions to the form's handlers. The poll runs five
// times a second on `ticker` from construction on.
class StatusWindow final : public QWidget {
    Q_OBJECT

public:
    // An error that leaves a handler is shown as the standard error in `messages`.
    StatusWindow(std::filesystem::path installDir, const SystemFacts& facts, StatusPorts ports,
                 Ticker& ticker, MessageBox& messages, QWidget* parent = nullptr);

    [[nodiscard]] StatusForm& form() { return form_; }

    [[nodiscard]] QComboBox* statusOf() const { return statusOf_; }
    [[nodiscard]] QLabel* url() const { return url_; }
    [[nodiscard]] QPushButton* playF() const { return playF_; }
    [[nodiscard]] QLabel* ins() const { return ins_; }
    [[nodiscard]] QPushButton* playDoneParts() const { return playDoneParts_; }
    [[nodiscard]] QLabel* fs() const { return fs_; }
    [[nodiscard]] QLabel* ei() const { return ei_; }
    [[nodiscard]] QProgressBar* status() const { return status_; }

    // Copies the form's state into the widgets without raising their signals.
    void syncFromForm();

private:
    // Runs a handler of the form and shows an error it lets through.
    template <typename Handler>
    void run(Handler&& handler);

    MessageBox& messages_;
    StatusForm form_;
    QComboBox* statusOf_;
    QLabel* url_;
    QPushButton* playF_;
    QLabel* ins_;
    QPushButton* playDoneParts_;
    QLabel* fs_;
    QLabel* ei_;
    QProgressBar* status_;
    std::unique_ptr<Ticker::Subscription> timer1_;
};

}  // namespace tessaly::ui
