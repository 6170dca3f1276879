#include "status/qt/status_window.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <exception>
#include <utility>

#include "common/error_text.h"
#include "status/status_layout.h"
#include "ui/qt/layout_widgets.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::ui {

StatusWindow::StatusWindow(std::filesystem::path installDir, const SystemFacts& facts,
                           StatusPorts ports, Ticker& ticker, MessageBox& messages, QWidget* parent)
    : QWidget(parent), messages_(messages), form_(std::move(installDir), facts, ports) {
    const StatusLayout& layout = kStatusLayout;
    applyWindowLayout(*this, layout.window);
    resize(layout.window.width, layout.window.height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    statusOf_ = placed(new QComboBox(this), layout.statusOf);
    statusOf_->setEditable(true);
    statusOf_->setInsertPolicy(QComboBox::NoInsert);

    url_ = label(this, layout.url, Qt::AlignVCenter);
    url_->setVisible(false);

    playF_ = placed(new QPushButton(qs(layout.playF.caption), this), layout.playF);
    ins_ = label(this, layout.ins, Qt::AlignVCenter);
    playDoneParts_ =
        placed(new QPushButton(qs(layout.playDoneParts.caption), this), layout.playDoneParts);
    fs_ = label(this, layout.fs, Qt::AlignVCenter);
    ei_ = label(this, layout.ei, Qt::AlignVCenter);
    ei_->adjustSize();

    status_ = placed(new QProgressBar(this), layout.status);
    status_->setTextVisible(false);
    status_->setRange(0, 1);
    status_->setValue(0);

    // Only the user's actions reach the form: code that changes the
    // chooser blocks its signals.
    connect(statusOf_, &QComboBox::activated, this, [this](int index) {
        form_.view().statusOf.select(index);
        run([this] { form_.StatusOfChange(); });
    });
    connect(statusOf_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.view().statusOf.type(text.toStdString());
        run([this] { form_.StatusOfChange(); });
    });
    connect(playF_, &QPushButton::clicked, this, [this] { run([this] { form_.PlayFClick(); }); });
    connect(playDoneParts_, &QPushButton::clicked, this,
            [this] { run([this] { form_.PlayDonePartsClick(); }); });

    form_.onViewChanged = [this] { syncFromForm(); };
    run([this] { form_.FormCreate(); });
    syncFromForm();
    timer1_ =
        ticker.every(StatusForm::kTimer1Interval, [this] { run([this] { form_.Timer1Timer(); }); });
}

template <typename Handler>
void StatusWindow::run(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        messages_.show(standardErrorText(error.what()));
    }
}

void StatusWindow::syncFromForm() {
    const StatusFormView& view = form_.view();
    // What the user typed, or the box completed, stays while it stands for
    // the chosen channel.
    ComboBox statusOf = view.statusOf;
    if (const std::string typed = statusOf_->currentText().toStdString();
        statusOf.showsSelected(typed)) {
        statusOf.text = typed;
    }
    showComboBox(*statusOf_, statusOf);

    url_->setText(qs(view.urlText));
    url_->setVisible(view.urlVisible);

    const QString ei = qs(view.eiText);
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
    fs_->setText(qs(view.fsText));
}

}  // namespace tessaly::ui
