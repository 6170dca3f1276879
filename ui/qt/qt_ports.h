#pragma once

#include <QString>

#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

class QLineEdit;
class QWidget;

namespace tessaly::ui {

// The Qt event loop as the core's EventPump.
class QtEventPump final : public EventPump {
public:
    void processMessages() override;
    void processPaintEvents() override;
    [[nodiscard]] bool terminated() const override;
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

// Shows the standard error box for an error no handler caught.
void showStandardError(const std::string& message);

// Font used for the windows' controls: Tahoma (from fontconfig or from the fonts-wine
// file), else a close sans serif. Needs the QApplication.
[[nodiscard]] QString windowFontFamily();

// Gives `edit` the text spacing of a Windows edit field, 1 px from the
// frame where Qt keeps 2: the windows' field widths are laid out for it, and
// without it their longest texts lose letters.
void useWindowsTextSpacing(QLineEdit* edit);

// Sets the offscreen platform when there is no display; call before QApplication.
void chooseQtPlatform();

}  // namespace tessaly::ui
