#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "grabber/main_form.h"
#include "ports/clock.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessaly::ui {

// The recorder's main window: mirrors the MainForm's view to its widgets and
// forwards their events to the form's handlers; `ticker` drives the form's
// one-second timer. An error that leaves a handler is shown as the standard
// error in the recording's message box; the program goes on.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
               Ticker& ticker, QWidget* parent = nullptr);

    [[nodiscard]] MainForm& form() { return form_; }
    // The window that "Aufnahme planen" shows and brings to the front.
    void setPlanner(QWidget* planner) { planner_ = planner; }
    // The show step: call once before the window is first shown.
    void formShow(const std::vector<std::string>& args);
    // Copies the form's view to the widgets.
    void syncFromForm();

protected:
    void showEvent(QShowEvent* event) override;
    // Put off while mkvmerge makes the recording's file (see MainForm::FormCloseQuery).
    void closeEvent(QCloseEvent* event) override;

private:
    template <typename Handler>
    void guarded(Handler handler);
    void onMtlEdited(const QString& text);
    void onResEdited();

    MessageBox& messages_;
    MainForm form_;
    QWidget* planner_ = nullptr;
    QPushButton* start_;
    QComboBox* mtl_;
    QComboBox* res_;
    QPushButton* pi_;
    QPlainTextEdit* memo_;
    std::vector<std::string> shownMemoLines_;
    QLabel* mh_;
    QLabel* sm_;
    QLabel* tth_;
    std::unique_ptr<Ticker::Subscription> timer1_;
    bool positioned_ = false;
};

}  // namespace tessaly::ui
