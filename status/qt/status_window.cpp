#include "status/qt/status_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <exception>

#include "ui/qt/qt_ports.h"

namespace tessaly::ui {
namespace {

QFont fontOfPixelSize(int pixels) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixels);
    return font;
}

template <typename Widget>
Widget* place(Widget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* label(QWidget* parent, const char* text, int pixels) {
    auto* result = new QLabel(QString::fromUtf8(text), parent);
    result->setFont(fontOfPixelSize(pixels));
    return result;
}

}  // namespace

StatusWindow::StatusWindow(StatusForm& form, Ticker& ticker, QWidget* parent)
    : QWidget(parent), form_(form) {
    setWindowTitle(QStringLiteral("Status"));
    setFont(fontOfPixelSize(11));
    resize(1080, 142);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    statusOf_ = place(new QComboBox(this), 8, 2, 145, 21);
    statusOf_->setEditable(true);
    statusOf_->setInsertPolicy(QComboBox::NoInsert);
    statusOf_->setFont(fontOfPixelSize(11));

    url_ = place(label(this, "URL steht hier", 19), 8, 36, 1065, 23);
    url_->setAlignment(Qt::AlignCenter);
    url_->setVisible(false);

    playF_ = place(new QPushButton(QString::fromUtf8("Fertige Datei abspielen"), this), 180, 72,
                   119, 25);
    ins_ = place(label(this, "ist jetzt gespeichert!", 19), 464, 75, 168, 23);
    playDoneParts_ =
        place(new QPushButton(QString::fromUtf8("Bereits heruntergeladene Teile mit VLC abspielen"),
                              this),
              814, 73, 259, 25);

    fs_ = place(label(this, "Segmentgröße:", 19), 184, 104, 733, 23);
    fs_->setAlignment(Qt::AlignCenter);

    ei_ = label(this, "", 16);
    ei_->move(8, 107);
    ei_->adjustSize();

    status_ = place(new QProgressBar(this), 923, 110, 150, 17);
    status_->setTextVisible(false);
    status_->setRange(0, 1);
    status_->setValue(0);

    // Only the user's actions reach the form: code that changes the
    // chooser blocks its signals.
    connect(statusOf_, &QComboBox::activated, this,
            [this](int index) { run([this, index] { form_.userPicksEntry(index); }); });
    connect(statusOf_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        run([this, text] { form_.userTypesText(text.toStdString()); });
    });
    connect(playF_, &QPushButton::clicked, this, [this] { run([this] { form_.PlayFClick(); }); });
    connect(playDoneParts_, &QPushButton::clicked, this,
            [this] { run([this] { form_.PlayDonePartsClick(); }); });

    run([this] { form_.FormCreate(); });
    timer1_ = ticker.every(std::chrono::milliseconds(200),
                           [this] { run([this] { form_.Timer1Timer(); }); });
}

template <typename Handler>
void StatusWindow::run(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showStandardError(error.what());
    }
    syncFromForm();
}

void StatusWindow::syncFromForm() {
    const StatusFormView& view = form_.view();
    showComboBox(*statusOf_, view.statusOf);

    url_->setText(QString::fromStdString(view.urlText));
    url_->setVisible(view.urlVisible);

    const QString ei = QString::fromStdString(view.eiText);
    if (ei_->text() != ei) {
        ei_->setText(ei);
        ei_->adjustSize();
    }

    // A range of 0..0 would make Qt animate the bar as busy.
    const int maximum = view.barMaximum;
    const int position = view.barPosition;
    if (maximum > 0) {
        status_->setRange(0, maximum);
        status_->setValue(position > maximum ? maximum : position);
    } else {
        status_->setRange(0, 1);
        status_->setValue(position > 0 ? 1 : 0);
    }

    playF_->setVisible(view.playFVisible);
    fs_->setText(QString::fromStdString(view.fsText));
}

}  // namespace tessaly::ui
