/*
 * Puts Qt behind the core's event pump, ticker and message box, and adds the helpers for fonts,
 * icon and combo boxes. chooseQtPlatform() comes first, as Qt reads its variable when the
 * application object is created; the pump, the font and the icon need that object. Messages ask
 * hasDisplay() whether they go to a box or to standard error.
 */
#include "ui/qt/qt_ports.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QIcon>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <iostream>

#include "common/message_log.h"

namespace tessaly::ui {
namespace {

constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};

// A variable that is set but empty counts as not set.
bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

class TimerSubscription final : public Ticker::Subscription {
public:
    TimerSubscription(std::chrono::milliseconds interval, std::function<void()> tick) {
        timer_.setInterval(interval);
        // The timer is a member, so destroying the subscription destroys it and ends the ticks.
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
    // Keyboard and mouse events are not lost: Qt keeps them for the next processMessages().
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool QtEventPump::terminated() const {
    return lastWindowClosed_ || QCoreApplication::closingDown();
}

void QtMessageBox::show(const std::string& text) {
    const QString title = QApplication::applicationDisplayName();
    if (!hasDisplay()) {
        std::cerr << title.toStdString() << ": " << text << std::endl;
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, title, QString::fromStdString(text), QMessageBox::Ok);
    // exec() runs its own event loop until the box is closed, so timers and other handlers can run
    // before show() returns.
    box.exec();
}

void showComboBox(QComboBox& box, const ComboBox& model) {
    const QSignalBlocker blockBox(&box);
    // The edit field is an object with signals of its own, which blocking the combo box does not
    // silence.
    const QSignalBlocker blockEdit(box.lineEdit());
    QStringList items;
    for (const std::string& item : model.items) items << QString::fromStdString(item);
    QStringList shown;
    for (int i = 0; i < box.count(); ++i) shown << box.itemText(i);
    if (items != shown) {
        box.clear();
        box.addItems(items);
        // Filling an empty box makes Qt select its first entry; this takes the selection back so
        // that the model's index decides below.
        box.setCurrentIndex(-1);
    }
    const QString text = QString::fromStdString(model.text);
    if (box.currentText() == text) return;
    if (box.currentIndex() != model.index) box.setCurrentIndex(model.index);
    // Selecting an entry has already written its text. This is for text that is not the entry's,
    // such as a typed one with index -1, where the selection leaves the field empty.
    if (box.currentText() != text) box.setEditText(text);
}

void showUnlogged(const std::string& text) {
    const QString title = QApplication::applicationDisplayName();
    if (!hasDisplay()) {
        std::cerr << title.toStdString() << ": " << text << std::endl;
        return;
    }
    // On the heap because show() returns at once and the box outlives this call; WA_DeleteOnClose
    // frees it when it is closed.
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, title,
        QString::fromStdString(text + "\n\n(In " + std::string(kMessageLogFileName) +
                               " kann nicht geschrieben werden.)"),
        QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QString windowFontFamily() {
    // Worked out on the first call and kept for the program's life, so that call must not come
    // before the QApplication.
    static const QString family = [] {
        // Debian's fonts-wine puts its Tahoma (same metrics as the original)
        // where fontconfig does not look, so it is loaded from its file.
        if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
            // A file that cannot be loaded is passed over; the list of families is read afresh
            // below and decides what is used.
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

void setProgramIcon(std::string_view program) {
    const QString name = QString::fromUtf8(program.data(), static_cast<qsizetype>(program.size()));
    // Only the desktop name is put in lower case: "Morv" takes ":/icons/Morv.svg" but
    // "tessaly-morv".
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(name)));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaly-") + name.toLower());
}

void chooseQtPlatform() {
    if (std::getenv("QT_QPA_PLATFORM") != nullptr) return;
    if (isSet("WAYLAND_DISPLAY")) {
        // Qt tries the platforms from left to right until one starts, so offscreen comes last.
        setenv("QT_QPA_PLATFORM", isSet("DISPLAY") ? "wayland;xcb;offscreen" : "wayland;offscreen",
               1);
    } else if (isSet("DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "xcb;offscreen", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace tessaly::ui
