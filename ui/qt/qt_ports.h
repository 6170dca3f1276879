#pragma once

#include <QObject>
#include <QString>

#include "common/combo_box.h"
#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

class QComboBox;
class QWidget;

namespace tessaly::ui {

// The Qt event loop as the core's EventPump. The program counts as closing
// once its last window was closed, even while a handler still runs.
class QtEventPump final : public EventPump {
public:
    // Call after the QApplication exists.
    QtEventPump();

    void processMessages() override;
    void processPaintEvents() override;
    [[nodiscard]] bool terminated() const override;

private:
    QObject context_;
    bool lastWindowClosed_ = false;
};

// QTimers as the core's Ticker.
class QtTicker final : public Ticker {
public:
    [[nodiscard]] std::unique_ptr<Subscription> every(std::chrono::milliseconds interval,
                                                      std::function<void()> tick) override;
};

// QMessageBox with one OK button, captioned with the application title.
class QtMessageBox final : public MessageBox {
public:
    void show(const std::string& text) override;
};

// Mirrors a form's combo box to `box` without raising its signals. A box
// that shows the model's text is left alone, so the cursor and the inline
// completion of a user who is typing stay put.
void showComboBox(QComboBox& box, const ComboBox& model);

// Shows the standard error box for an error no handler caught.
void showStandardError(const std::string& message);

// Font used for the windows' controls: Tahoma where installed, else a close sans serif.
[[nodiscard]] QString windowFontFamily();

// Sets the offscreen platform when there is no display; call before QApplication.
void chooseQtPlatform();

}  // namespace tessaly::ui
