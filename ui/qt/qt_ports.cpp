#include "ui/qt/qt_ports.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

#include "common/error_text.h"

namespace tessaly::ui {
namespace {

constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};

void showBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

class TimerSubscription final : public Ticker::Subscription {
public:
    TimerSubscription(std::chrono::milliseconds interval, std::function<void()> tick) {
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<Ticker::Subscription> QtTicker::every(std::chrono::milliseconds interval,
                                                      std::function<void()> tick) {
    return std::make_unique<TimerSubscription>(interval, std::move(tick));
}

void QtEventPump::processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::processPaintEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtEventPump::terminated() const {
    return QCoreApplication::closingDown();
}

void QtMessageBox::show(const std::string& text) {
    showBox(text);
}

void showStandardError(const std::string& message) {
    showBox(standardErrorText(message));
}

QString windowFontFamily() {
    static const QString family = [] {
        // Debian's fonts-wine puts its Tahoma (same metrics as the original)
        // where fontconfig does not look, so it is loaded from its file.
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
            for (const char* file : kTahomaFiles) QFontDatabase::addApplicationFont(file);
        }
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"Tahoma", "Liberation Sans", "DejaVu Sans"}) {
            if (families.contains(QString::fromLatin1(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

void useWindowsTextSpacing(QLineEdit* edit) {
    edit->setTextMargins(-1, 0, -2, 0);
}

void chooseQtPlatform() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0') &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace tessaly::ui
