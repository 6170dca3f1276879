#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <string_view>

#include "common/combo_box.h"
#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

class QComboBox;
class QLineEdit;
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
// Without a display nobody could press OK: the message goes to standard error
// instead and show() returns at once, as if OK had been pressed. It logs
// nothing itself: the wiring wraps it in a LoggedMessageBox.
class QtMessageBox final : public MessageBox {
public:
    void show(const std::string& text) override;
};

// Mirrors a form's combo box to `box` without raising its signals. A box
// that shows the model's text is left alone, so the cursor and the inline
// completion of a user who is typing stay put.
void showComboBox(QComboBox& box, const ComboBox& model);

// Shows a line that could not be appended to "Meldungen.txt": in a box that
// waits for nobody (what wrote the line goes on), without a display on
// standard error.
void showUnlogged(const std::string& text);

// False on a platform that shows nothing (offscreen, minimal).
[[nodiscard]] bool hasDisplay();

// Font used for the windows' controls: Tahoma (from fontconfig or from the fonts-wine
// file), else a close sans serif. Needs the QApplication.
[[nodiscard]] QString windowFontFamily();

// Gives `edit` the text spacing of a Windows edit field, 1 px from the
// frame where Qt keeps 2: the windows' field widths are laid out for it, and
// without it their longest texts lose letters.
void useWindowsTextSpacing(QLineEdit* edit);

// Gives every window of the program its icon, icons/<program>.svg built into
// the program, and names the desktop entry that starts it ("tessaly-morv"),
// from which Wayland shells take the icon. Needs the QApplication.
void setProgramIcon(std::string_view program);

// Call before QApplication: without a display the offscreen platform; with
// one, its platform first and the offscreen platform as the fallback when
// the display cannot be reached (a planned job whose desktop has gone).
// A QT_QPA_PLATFORM that is set already is kept.
void chooseQtPlatform();

}  // namespace tessaly::ui
