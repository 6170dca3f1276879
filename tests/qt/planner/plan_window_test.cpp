#include "grabber/qt/plan_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

#include "channels/all_channels.h"
#include "grabber/layouts.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_layout.h"
#include "tests/support/sandbox.h"
#include "tests/support/whole_text.h"

namespace tessaly::ui {
namespace {

class PlanWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<PlanWindow> make(const ChannelProfile& profile, QWidget* parent = nullptr) {
        return std::make_unique<PlanWindow>(profile, "/opt/tessaly/",
                                            PlanPorts{folder, box, clock, kPosixFacts}, parent);
    }
    template <typename T>
    static T* child(PlanWindow& w, const char* name) {
        T* found = w.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    test::Sandbox sandbox;
    test::FakeShell shell;
    test::FakeMessageBox box;
    test::FakeClock clock;  // today is 15 December 2026
    RecordingFolder folder{sandbox.path(), shell};
};

TEST_F(PlanWindowTest, BuiltFromItsLayout) {
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        auto w = make(*profile);
        test::expectBuiltFrom(*w, planLayout(*profile));
        EXPECT_TRUE(w->isHidden());
        EXPECT_EQ(w->windowModality(), Qt::NonModal);
        for (const char* name : {"Time", "TaskName", "Minutes"}) {
            auto* edit = child<QLineEdit>(*w, name);
            EXPECT_EQ(edit->text(), "") << name;
            EXPECT_FALSE(edit->isReadOnly()) << name;
        }
        auto* memo = child<QPlainTextEdit>(*w, "Memo1");
        EXPECT_EQ(memo->toPlainText(), "");
        EXPECT_FALSE(memo->isReadOnly());
        EXPECT_TRUE(child<QComboBox>(*w, "Res")->isEditable());
        EXPECT_EQ(child<QCalendarWidget>(*w, "Cal")->selectedDate(), QDate(2026, 12, 15));
    }
}

// Each field shows its whole placeholder, and the resolution box each entry.
TEST_F(PlanWindowTest, WholeTextsInTheirFields) {
    for (const ChannelProfile* profile : kAllProfiles) {
        auto w = make(*profile);
        EXPECT_EQ(QFontInfo(w->font()).family(), "Tahoma");
        for (const char* name : {"Time", "TaskName", "Minutes"}) {
            auto* edit = child<QLineEdit>(*w, name);
            edit->setText(edit->placeholderText());
            EXPECT_TRUE(test::showsWholeText(*edit)) << name;
        }
        auto* res = child<QComboBox>(*w, "Res");
        for (int i = 0; i < res->count(); ++i) {
            res->setEditText(res->itemText(i));
            EXPECT_TRUE(test::showsWholeText(*res->lineEdit())) << res->itemText(i).toStdString();
        }
    }
}

TEST_F(PlanWindowTest, CalendarIsGermanWhateverTheLocale) {
    clock.advance(std::chrono::days(82));  // 7 March 2027: a month name with an umlaut
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto w = make(kMorvProfile);
    QLocale::setDefault(before);
    w->show();
    auto* cal = child<QCalendarWidget>(*w, "Cal");
    auto* month = cal->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    ASSERT_NE(month, nullptr);
    EXPECT_EQ(month->text(), QString::fromUtf8("März"));
    auto* days = cal->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    // Seven day columns from Monday on, no week numbers, each header readable in full.
    ASSERT_EQ(days->model()->columnCount(), 7);
    QStringList headers;
    for (int column = 0; column < 7; ++column) {
        const QString header = days->model()->data(days->model()->index(0, column)).toString();
        headers << header;
        EXPECT_LE(days->fontMetrics().horizontalAdvance(header), days->columnWidth(column))
            << header.toStdString();
    }
    EXPECT_EQ(headers, QStringList({"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."}));
}

TEST_F(PlanWindowTest, TabOrder) {
    auto w = make(kMorvProfile);
    QStringList names;
    const PlanLayout layout = planLayout(kMorvProfile);
    for (const ControlLayout* control : layout.tabOrder()) {
        names << QString::fromUtf8(control->name.data(),
                                   static_cast<qsizetype>(control->name.size()));
    }
    // The control a widget of the focus chain belongs to (a calendar or combo
    // box takes focus through its inner widgets).
    auto owner = [&](QWidget* widget) -> QString {
        for (QWidget* p = widget; p != nullptr && p != w.get(); p = p->parentWidget()) {
            if (names.contains(p->objectName())) return p->objectName();
        }
        return {};
    };
    QStringList order;
    QWidget* widget = child<QWidget>(*w, names.front().toStdString().c_str());
    for (int i = 0; i < 200 && order.size() < names.size(); ++i) {
        const QString name = owner(widget);
        if (!name.isEmpty() && widget->focusPolicy() & Qt::TabFocus &&
            (order.isEmpty() || order.back() != name) && !order.contains(name)) {
            order.push_back(name);
        }
        widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(order, names);
}

TEST_F(PlanWindowTest, ResolutionBoxShowsTheFormsInitialChoice) {
    // The choice per channel is the form's (tested there); the box mirrors it.
    for (const ChannelProfile* profile : kAllProfiles) {
        auto w = make(*profile);
        SCOPED_TRACE(std::string(profile->Tag));
        auto* res = child<QComboBox>(*w, "Res");
        EXPECT_EQ(res->count(), static_cast<int>(profile->Resolutions.size()));
        EXPECT_EQ(res->currentIndex(), w->form().view().res.index);
        EXPECT_EQ(res->currentText(), QString::fromStdString(w->form().view().res.text));
    }
}

TEST_F(PlanWindowTest, TypingTheTimeCompletesTheColonWhereTheChannelDoes) {
    struct Case {
        const ChannelProfile* profile;
        const char* typed;
        const char* text;
    };
    for (const Case& c :
         {Case{&kMorvProfile, "2015", "20:15"}, Case{&kMorvProfile, "13:00", "13:00"},
          Case{&kYornProfile, "2015", "2015"}, Case{&kPellProfile, "2015", "2015"},
          Case{&kQuilProfile, "7", "7"}}) {
        auto w = make(*c.profile);
        auto* time = child<QLineEdit>(*w, "Time");
        QTest::keyClicks(time, c.typed);
        EXPECT_EQ(time->text(), c.text) << c.profile->Tag;
        EXPECT_EQ(w->form().view().time, c.text);
    }

    auto w = make(kMorvProfile);
    auto* time = child<QLineEdit>(*w, "Time");
    QTest::keyClicks(time, "20");
    EXPECT_EQ(time->text(), "20:");
    EXPECT_EQ(time->cursorPosition(), 3);
    QTest::keyClick(time, Qt::Key_Backspace);
    EXPECT_EQ(time->text(), "20");
    QTest::keyClick(time, Qt::Key_Delete);
    EXPECT_EQ(time->text(), "20");
}

TEST_F(PlanWindowTest, CreateWritesShowsAndRunsTheCommand) {
    auto w = make(kMorvProfile);
    QTest::keyClicks(child<QLineEdit>(*w, "Time"), "2015");
    QTest::keyClicks(child<QLineEdit>(*w, "TaskName"), "Krimi");
    QTest::keyClicks(child<QLineEdit>(*w, "Minutes"), "90");
    child<QCalendarWidget>(*w, "Cal")->setSelectedDate(QDate(2015, 4, 1));
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);

    const std::string expected =
        "SCHTASKS /Create /SC EINMAL /TN \"Krimi\" /SD 01/04/2015 /ST 20:15 /TR "
        "\"/opt/tessaly/Forwick.exe Morv 90 5\"";
    auto* memo = child<QPlainTextEdit>(*w, "Memo1");
    EXPECT_EQ(memo->toPlainText().toStdString(), expected);
    // Shown from its beginning, though longer than the field.
    EXPECT_EQ(memo->textCursor().position(), 0);
    EXPECT_EQ(test::readFile(sandbox / "AP.cmd"), expected);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, "AP.cmd");
    EXPECT_TRUE(box.shown.empty());

    // A picked entry and a typed text of the resolution box.
    auto* res = child<QComboBox>(*w, "Res");
    res->setCurrentIndex(1);
    emit res->activated(1);
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);
    EXPECT_TRUE(child<QPlainTextEdit>(*w, "Memo1")->toPlainText().endsWith("Morv 90 1\""));
    res->lineEdit()->clear();
    QTest::keyClicks(res->lineEdit(), "eigene");
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);
    EXPECT_TRUE(child<QPlainTextEdit>(*w, "Memo1")->toPlainText().endsWith("Morv 90 -1\""));
    EXPECT_EQ(shell.calls.size(), 3u);
}

// The scheduler's answer under the command; a refused time says why there.
TEST_F(PlanWindowTest, TheMemoShowsTheAnswerOrWhyNothingWasPlanned) {
    shell.onRunAndWait = [](const std::string&) {
        return Shell::RunResult{Shell::RunResult::End::Exited, 0, "ERFOLGREICH: geplant.\r\n"};
    };
    auto w = make(kMorvProfile);
    QTest::keyClicks(child<QLineEdit>(*w, "Minutes"), "90");
    auto* memo = child<QPlainTextEdit>(*w, "Memo1");
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);
    EXPECT_EQ(memo->toPlainText(), "Bitte eine Uhrzeit im Format HH:MM eingeben (etwa 20:15).");
    EXPECT_EQ(box.shown, std::vector<std::string>{"Fehler!"});

    QTest::keyClicks(child<QLineEdit>(*w, "Time"), "2015");
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);
    const QStringList lines = memo->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("SCHTASKS /Create"));
    EXPECT_EQ(lines[1], "ERFOLGREICH: geplant.");
    EXPECT_EQ(memo->textCursor().position(), 0);
}

TEST_F(PlanWindowTest, RefusedFieldsShowFehlerAndTheReasonInPlaceOfTheCommand) {
    auto w = make(kMorvProfile);
    child<QPlainTextEdit>(*w, "Memo1")->setPlainText("alt");
    QTest::keyClicks(child<QLineEdit>(*w, "TaskName"), "$(id)");
    QTest::keyClicks(child<QLineEdit>(*w, "Minutes"), "90");
    QTest::mouseClick(child<QPushButton>(*w, "Button1"), Qt::LeftButton);
    EXPECT_EQ(box.shown, std::vector<std::string>{"Fehler!"});
    EXPECT_EQ(child<QPlainTextEdit>(*w, "Memo1")->toPlainText(),
              "Das Zeichen „$“ ist im Namen der Aufgabe nicht erlaubt.");
    EXPECT_TRUE(shell.calls.empty());
}

// The command shows while it runs, and a box opens over the command it is about.
TEST_F(PlanWindowTest, TheCommandShowsWhileItRunsAndUnderItsBox) {
    struct MemoAtEachBox : MessageBox {
        QPlainTextEdit* memo = nullptr;
        QStringList seen;
        void show(const std::string&) override { seen << memo->toPlainText(); }
    } boxes;
    PlanWindow w(kMorvProfile, "/opt/tessaly/", {folder, boxes, clock, kPosixFacts});
    boxes.memo = child<QPlainTextEdit>(w, "Memo1");
    QString whileRunning;
    shell.onRunAndWait = [&](const std::string&) {
        whileRunning = boxes.memo->toPlainText();
        return Shell::RunResult{Shell::RunResult::End::Exited, 1, "kaputt"};
    };
    QTest::keyClicks(child<QLineEdit>(w, "Time"), "2015");
    QTest::keyClicks(child<QLineEdit>(w, "Minutes"), "90");
    QTest::mouseClick(child<QPushButton>(w, "Button1"), Qt::LeftButton);
    EXPECT_TRUE(whileRunning.startsWith("SCHTASKS /Create")) << whileRunning.toStdString();
    EXPECT_EQ(boxes.seen, QStringList{whileRunning});

    QTest::keyClicks(child<QLineEdit>(w, "TaskName"), "$(id)");
    QTest::mouseClick(child<QPushButton>(w, "Button1"), Qt::LeftButton);
    // "Fehler!" over the reason in place of the command.
    EXPECT_EQ(boxes.seen, (QStringList{whileRunning,
                                       "Das Zeichen „$“ ist im Namen der Aufgabe nicht erlaubt."}));
}

TEST_F(PlanWindowTest, ClosingHidesAndKeepsTheFields) {
    auto w = make(kMorvProfile);
    w->show();
    QTest::keyClicks(child<QLineEdit>(*w, "TaskName"), "Krimi");
    child<QCalendarWidget>(*w, "Cal")->setSelectedDate(QDate(2016, 1, 2));
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->isHidden());
    w->show();
    EXPECT_EQ(child<QLineEdit>(*w, "TaskName")->text(), "Krimi");
    EXPECT_EQ(child<QCalendarWidget>(*w, "Cal")->selectedDate(), QDate(2016, 1, 2));
    EXPECT_EQ(w->form().view().cal, (PlanDate{2016, 1, 2}));
}

TEST_F(PlanWindowTest, FirstShownCentredOverTheMainWindow) {
    QWidget main;
    main.setGeometry(100, 80, 781, 264);
    main.show();
    auto w = make(kMorvProfile, &main);
    w->show();
    EXPECT_EQ(w->frameGeometry().center(), main.frameGeometry().center());
    // Moved by the user, it stays where it was put.
    w->hide();
    w->move(5, 5);
    w->show();
    EXPECT_EQ(w->pos(), QPoint(5, 5));
}

// The grabber creates its planner without a parent and opens it from the
// active main window.
TEST_F(PlanWindowTest, WithoutParentCentredOverTheActiveWindow) {
    QWidget main;
    main.setGeometry(300, 200, 781, 264);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    auto w = make(kMorvProfile);
    w->show();
    EXPECT_EQ(w->frameGeometry().center(), main.frameGeometry().center());
}

}  // namespace
}  // namespace tessaly::ui
