/*
 * Builds the planner window and links its widgets to a PlanForm. Edits go straight into the form's
 * view; a button click or a key released in the time field runs a handler, and syncFromForm then
 * copies the view back. The form also calls syncFromForm through onViewChanged while a handler is
 * still running. Because copying back could look like a new edit, the connections mostly use
 * signals that only the user can raise.
 */
#include "grabber/qt/plan_window.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

#include "grabber/layouts.h"
#include "ui/qt/layout_widgets.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::ui {

PlanWindow::PlanWindow(const ChannelProfile& profile, std::string installFolder, PlanPorts ports,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), form_(profile, std::move(installFolder), ports) {
    const PlanLayout layout = planLayout(profile);
    applyWindowLayout(*this, layout.window);
    setFixedSize(layout.window.width, layout.window.height);

    time_ = edit(this, layout.time);
    taskName_ = edit(this, layout.taskName);
    minutes_ = edit(this, layout.minutes);
    for (QLineEdit* field : {time_, taskName_, minutes_}) useWindowsTextSpacing(field);

    res_ = placed(new QComboBox(this), layout.res);
    // Must come first: the box has no line edit before this call, and the completer and text
    // spacing below apply to that line edit.
    res_->setEditable(true);
    res_->setInsertPolicy(QComboBox::NoInsert);
    res_->setCompleter(nullptr);
    useWindowsTextSpacing(res_->lineEdit());

    button1_ = placed(new QPushButton(qs(layout.button1.caption), this), layout.button1);
    // One line high: the command, and under it the scheduler's answer, which
    // the scroll bar leads to.
    memo1_ = placed(new QPlainTextEdit(this), layout.memo1);
    memo1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the next control instead of typing a tab into the command.
    memo1_->setTabChangesFocus(true);
    memo1_->document()->setDocumentMargin(1);

    cal_ = placed(new QCalendarWidget(this), layout.cal);
    // German like the rest of the window whatever the user's locale, and
    // without the week numbers, so that the days fit its place.
    cal_->setLocale(QLocale(QLocale::German, QLocale::Germany));
    cal_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    cal_->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);

    applyTabOrder(*this, layout.tabOrder());

    // FormCreate puts the start date into the view and the sync shows it. Both run before the
    // signals are connected, so no widget writes into the view while it is being filled.
    form_.FormCreate();
    syncFromForm();
    form_.onViewChanged = [this] { syncFromForm(); };

    // textEdited is raised by typing but not by setText, so syncFromForm does not trigger it. The
    // same holds for the other line edits below.
    connect(time_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.view().time = text.toStdString(); });
    connect(taskName_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.view().taskName = text.toStdString(); });
    connect(minutes_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.view().minutes = text.toStdString(); });
    // textChanged also fires when the program sets the text, which is why syncFromForm blocks the
    // memo's signals while it does so.
    connect(memo1_, &QPlainTextEdit::textChanged, this,
            [this] { form_.view().memo1 = memo1_->toPlainText().toStdString(); });
    connect(res_->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.view().res.type(text.toStdString()); });
    // activated reports only a choice by the user. The sync then shows the entry as the view holds
    // it after select.
    connect(res_, &QComboBox::activated, this, [this](int index) {
        form_.view().res.select(index);
        syncFromForm();
    });
    // This signal also follows setSelectedDate in syncFromForm, but then it only writes back the
    // date that came from the view.
    connect(cal_, &QCalendarWidget::selectionChanged, this, [this] {
        const QDate date = cal_->selectedDate();
        form_.view().cal = {date.year(), date.month(), date.day()};
    });
    // The closing sync shows the final state; the stages before it, such as the command before it
    // runs, arrive through onViewChanged.
    connect(button1_, &QPushButton::clicked, this, [this] {
        form_.Button1Click();
        syncFromForm();
    });
    time_->installEventFilter(this);
}

void PlanWindow::syncFromForm() {
    const PlanFormView& view = form_.view();
    // `caret` -1 leaves the caret at the end.
    const auto showText = [](QLineEdit& field, const std::string& text, int caret) {
        const QString shown = qs(text);
        // Leaves a field with unchanged text alone, because setText would move the caret to the
        // end while the user is typing in the middle. The caret from the view therefore counts
        // only when the text differs.
        if (field.text() == shown) return;
        field.setText(shown);
        if (caret >= 0) field.setCursorPosition(caret);
    };
    showText(*time_, view.time, view.timeCaret);
    showText(*taskName_, view.taskName, -1);
    showText(*minutes_, view.minutes, -1);
    // The command is read from its beginning, "SCHTASKS /Create ...".
    if (const QString memo = qs(view.memo1); memo1_->toPlainText() != memo) {
        // Without the blocker, textChanged would write the memo back into the view that is being
        // copied from.
        const QSignalBlocker quiet(memo1_);
        memo1_->setPlainText(memo);
        memo1_->moveCursor(QTextCursor::Start);
    }
    showComboBox(*res_, view.res);
    const QDate cal(view.cal.year, view.cal.month, view.cal.day);
    // Compared first so that an unchanged date does not touch the calendar.
    if (cal_->selectedDate() != cal) cal_->setSelectedDate(cal);
}

std::uint16_t PlanWindow::virtualKey(int qtKey) {
    // For digits and letters Qt's codes equal the Windows ones, so "A" is 65 in both. Keys such as
    // Backspace have Qt codes above 16 bits, which a cast would cut down to a wrong number, so
    // they are listed one by one.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) {
        return static_cast<std::uint16_t>(qtKey);
    }
    switch (qtKey) {
        case Qt::Key_Backspace:
            return 8;
        case Qt::Key_Tab:
            return 9;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return 13;
        case Qt::Key_Shift:
            return 16;
        case Qt::Key_Control:
            return 17;
        case Qt::Key_Alt:
            return 18;
        case Qt::Key_Escape:
            return 27;
        case Qt::Key_Space:
            return 32;
        case Qt::Key_End:
            return 35;
        case Qt::Key_Home:
            return 36;
        case Qt::Key_Left:
            return 37;
        case Qt::Key_Up:
            return 38;
        case Qt::Key_Right:
            return 39;
        case Qt::Key_Down:
            return 40;
        case Qt::Key_Delete:
            return 46;
        case Qt::Key_Colon:
            return 186;
        default:
            // 0 stands for a key without an entry here; the release is still passed on to
            // TimeKeyUp.
            return 0;
    }
}

bool PlanWindow::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release because the character was entered on the press: after "2" and "0" the
    // view already holds "20" when TimeKeyUp runs and can add the colon.
    if (watched == time_ && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A held key repeats its release; Windows reports only the real one.
        if (!key->isAutoRepeat()) {
            form_.TimeKeyUp(virtualKey(key->key()));
            syncFromForm();
        }
    }
    // The event is only observed; the base class returns false, so the field still receives it.
    return QWidget::eventFilter(watched, event);
}

void PlanWindow::showEvent(QShowEvent* event) {
    if (!shownBefore_) {
        shownBefore_ = true;
        // Centred over the main window: the parent, else the window that
        // opened the planner, else the screen.
        QWidget* over = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        // The active window can be the planner itself, and centring on that would be pointless. It
        // can also be null, which leads on to the search below.
        if (over == nullptr && QApplication::activeWindow() != this) {
            over = QApplication::activeWindow();
        }
        if (over == nullptr) {
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                // Takes the first other visible top-level window. Open popup menus are top-level
                // widgets too, so they are skipped.
                if (candidate != this && candidate->isVisible() && candidate->isWindow() &&
                    !candidate->inherits("QMenu")) {
                    over = candidate;
                    break;
                }
            }
        }
        const QRect area = over != nullptr ? over->frameGeometry()
                                           : (screen() != nullptr ? screen()->availableGeometry()
                                                                  : QRect(0, 0, 1024, 768));
        // Uses the frame rather than the client area, because move() places a window by the corner
        // of its frame.
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
}

}  // namespace tessaly::ui
