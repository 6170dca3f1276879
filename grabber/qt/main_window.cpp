#include "grabber/qt/main_window.h"

#include <exception>

#include <QComboBox>
#include <QCompleter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStringList>

#include "ui/qt/qt_ports.h"

namespace tessaly::ui {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont windowFont(int pixelSize) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixelSize);
    return font;
}

template <typename W>
W* place(W* widget, const char* name, Rect r) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(r.left, r.top, r.width, r.height);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, std::string_view text, Rect r, int pixelSize,
              Qt::Alignment align, bool wrap) {
    auto* l = place(new QLabel(qs(text), parent), name, r);
    l->setFont(windowFont(pixelSize));
    l->setAlignment(align);
    l->setWordWrap(wrap);
    return l;
}

}  // namespace

MainWindow::MainWindow(const ChannelProfile& profile, StreamSettings settings, RecordingPorts ports,
                       Ticker& ticker, QWidget* parent)
    : QWidget(parent), form_(profile, std::move(settings), ports) {
    setFixedSize(781, 264);
    setFont(windowFont(11));

    start_ = place(new QPushButton(QStringLiteral("Start"), this), "Start", {12, 0, 75, 25});
    label(this, "Label2", "Minuten zu laden:", {113, 5, 85, 13}, 11, Qt::AlignLeft | Qt::AlignTop,
          false);

    mtl_ = place(new QComboBox(this), "Mtl", {200, 1, 49, 21});
    mtl_->setEditable(true);
    mtl_->setInsertPolicy(QComboBox::NoInsert);
    if (profile.MtlCompletes) {
        mtl_->completer()->setCompletionMode(QCompleter::InlineCompletion);
    } else {
        mtl_->setCompleter(nullptr);
    }

    res_ = place(new QComboBox(this), "Res", {272, 4, 157, 21});
    res_->setEditable(true);
    res_->setInsertPolicy(QComboBox::NoInsert);
    res_->setCompleter(nullptr);
    useWindowsTextSpacing(res_->lineEdit());

    pi_ = place(new QPushButton(QStringLiteral("Aufnahme planen"), this), "Pi", {680, 0, 101, 25});

    memo_ = place(new QPlainTextEdit(this), "Memo1", {12, 26, 667, 224});
    memo_->setReadOnly(true);
    memo_->setFocusPolicy(Qt::StrongFocus);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setLineWrapMode(profile.MemoWraps ? QPlainTextEdit::WidgetWidth
                                             : QPlainTextEdit::NoWrap);

    mh_ = label(this, "MH", "Bereits gespeicherte Minuten:", {684, 28, 97, 57}, 16,
                Qt::AlignHCenter | Qt::AlignTop, true);
    sm_ = label(this, "SM", "", profile.SmGeometry, 21, Qt::AlignHCenter | Qt::AlignTop, false);
    tth_ = label(this, "TTH", profile.TthCaption, {684, 140, 91, 53}, 11,
                 Qt::AlignHCenter | Qt::AlignTop, true);
    tth_->setVisible(false);

    setTabOrder(memo_, start_);
    setTabOrder(start_, mtl_);
    setTabOrder(mtl_, res_);
    setTabOrder(res_, pi_);

    syncFromForm();

    form_.onViewChanged = [this] { syncFromForm(); };
    form_.onShowPlanner = [this] {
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

    timer1_ =
        ticker.every(std::chrono::seconds(1), [this] { guarded([this] { form_.Timer1Timer(); }); });
}

template <typename Handler>
void MainWindow::guarded(Handler handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        syncFromForm();
        showStandardError(error.what());
    }
    syncFromForm();
}

void MainWindow::formShow(const std::vector<std::string>& args) {
    guarded([this, &args] { form_.FormShow(args); });
}

void MainWindow::onMtlEdited(const QString& text) {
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
