/*
 * Builds the recorder's main window and keeps its widgets and the MainForm in step. A user edit is
 * first written into the form's view, then the form's handler runs, then syncFromForm copies the
 * view back to the widgets. Clicks, mtl edits and timer ticks run through guarded, which turns an
 * exception into a message box. The timer also closes the window once the form reports that it is
 * ready.
 */
#include "grabber/qt/main_window.h"

#include <exception>

#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>

#include "common/error_text.h"
#include "grabber/layouts.h"
#include "ui/qt/layout_widgets.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::ui {

MainWindow::MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                       Ticker& ticker, QWidget* parent)
    : QWidget(parent), messages_(ports.messages), form_(profile, std::move(settings), ports) {
    const MainLayout layout = mainLayout(profile);
    applyWindowLayout(*this, layout.window);
    setFixedSize(layout.window.width, layout.window.height);

    start_ = placed(new QPushButton(qs(layout.start.caption), this), layout.start);
    label(this, layout.label2, Qt::AlignTop);

    mtl_ = placed(new QComboBox(this), layout.mtl);
    mtl_->setEditable(true);
    mtl_->setInsertPolicy(QComboBox::NoInsert);
    // The box has a completer only since setEditable(true) created its line edit, so this has to
    // stay below that call.
    if (profile.MtlCompletes) {
        mtl_->completer()->setCompletionMode(QCompleter::InlineCompletion);
    } else {
        mtl_->setCompleter(nullptr);
    }

    res_ = placed(new QComboBox(this), layout.res);
    res_->setEditable(true);
    res_->setInsertPolicy(QComboBox::NoInsert);
    res_->setCompleter(nullptr);
    useWindowsTextSpacing(res_->lineEdit());

    pi_ = placed(new QPushButton(qs(layout.pi.caption), this), layout.pi);

    memo_ = placed(new QPlainTextEdit(this), layout.memo1);
    memo_->setReadOnly(true);
    memo_->setFocusPolicy(Qt::StrongFocus);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(layout.memoWraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);

    mh_ = label(this, layout.mh, Qt::AlignTop);
    sm_ = label(this, layout.sm, Qt::AlignTop);
    tth_ = label(this, layout.tth, Qt::AlignTop);
    tth_->setVisible(false);

    applyTabOrder(*this, layout.tabOrder());

    // Fills the widgets before any signal is connected, so the starting values do not come back as
    // user edits.
    syncFromForm();

    form_.onViewChanged = [this] { syncFromForm(); };
    form_.onShowPlanner = [this] {
        // Without a planner set the button does nothing. A planner that is already open may lie
        // behind other windows, so showing it alone would not be enough.
        if (planner_ == nullptr) return;
        planner_->show();
        planner_->raise();
        planner_->activateWindow();
    };

    connect(start_, &QPushButton::clicked, this,
            [this] { guarded([this] { form_.StartClick(); }); });
    connect(pi_, &QPushButton::clicked, this, [this] { guarded([this] { form_.PiClick(); }); });
    connect(mtl_, &QComboBox::editTextChanged, this, &MainWindow::onMtlEdited);
    connect(res_, &QComboBox::editTextChanged, this, [this] { onResEdited(); });
    connect(res_, &QComboBox::currentIndexChanged, this, [this] { onResEdited(); });

    // Set up last, when the widgets a tick updates exist. The readiness test follows guarded, so
    // it is made even after a tick that failed. close() goes through closeEvent, which asks
    // FormCloseQuery again.
    timer1_ = ticker.every(MainForm::kTimer1Interval, [this] {
        guarded([this] { form_.Timer1Timer(); });
        if (form_.closeReady()) close();
    });
}

template <typename Handler>
void MainWindow::guarded(Handler handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // The widgets are brought up to date before the box opens, so the user sees the state the
        // error left behind. The call at the end covers what changed while the box was open, and
        // the normal path.
        syncFromForm();
        messages_.showWithCause(standardErrorText(error.what()), causeOf(error));
    }
    syncFromForm();
}

void MainWindow::formShow(const std::vector<std::string>& args) {
    guarded([this, &args] { form_.FormShow(args); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (form_.FormCloseQuery()) {
        event->accept();
        return;
    }
    // An ignored event keeps the window open; the sync shows whatever the query changed in the
    // view.
    event->ignore();
    syncFromForm();
}

void MainWindow::onMtlEdited(const QString& text) {
    // The view must hold the new text before MtlChange runs, because the handler has no argument
    // to receive it.
    form_.view().mtl.type(text.toStdString());
    guarded([this] { form_.MtlChange(); });
}

void MainWindow::onResEdited() {
    form_.view().res.type(res_->currentText().toStdString());
}

void MainWindow::syncFromForm() {
    const MainFormView& view = form_.view();
    setWindowTitle(qs(view.title));
    showComboBox(*mtl_, view.mtl);
    showComboBox(*res_, view.res);
    // Synced after every stored part: the playlist text is set only when it changed.
    if (shownMemoLines_ != view.memo1Lines) {
        shownMemoLines_ = view.memo1Lines;
        QStringList lines;
        for (const std::string& line : view.memo1Lines) lines << qs(line);
        memo_->setPlainText(lines.join(QLatin1Char('\n')));
    }
    sm_->setText(qs(view.smText));
    tth_->setVisible(view.tthVisible);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Centres only on the first show, so a window the user has moved stays where it is. In an area
    // 1920 wide a frame of 720 starts 600 from the area's left edge.
    if (!positioned_) {
        positioned_ = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            const QSize frame = frameGeometry().size();
            move(area.x() + (area.width() - frame.width()) / 2,
                 area.y() + (area.height() - frame.height()) / 2);
        }
    }
    QWidget::showEvent(event);
}

}  // namespace tessaly::ui
