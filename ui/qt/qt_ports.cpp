#include "ui/qt/qt_ports.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

#include <cstdlib>

#include "common/error_text.h"

namespace tessaly::ui {
namespace {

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

QtEventPump::QtEventPump() {
    // The quit that follows the close waits for the running handler to
    // return; a handler that waits must learn of it now.
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, &context_,
                     [this] { lastWindowClosed_ = true; });
}

void QtEventPump::processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventPump::processPaintEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtEventPump::terminated() const {
    return lastWindowClosed_ || QCoreApplication::closingDown();
}

void QtMessageBox::show(const std::string& text) {
    showBox(text);
}

void showComboBox(QComboBox& box, const ComboBox& model) {
    const QSignalBlocker blockBox(&box);
    const QSignalBlocker blockEdit(box.lineEdit());
    QStringList items;
    for (const std::string& item : model.items) items << QString::fromStdString(item);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
    if (items != shown) {
        box.clear();
        box.addItems(items);
        box.setCurrentIndex(-1);
    }
    const QString text = QString::fromStdString(model.text);
    if (box.currentText() == text) return;
    if (box.currentIndex() != model.index) box.setCurrentIndex(model.index);
    if (box.currentText() != text) box.setEditText(text);
}

void showStandardError(const std::string& message) {
    showBox(standardErrorText(message));
}

QString windowFontFamily() {
    const QStringList families = QFontDatabase::families();
    for (const char* candidate : {"Tahoma", "Liberation Sans", "DejaVu Sans"}) {
        if (families.contains(QString::fromLatin1(candidate)))
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("Sans Serif");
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
