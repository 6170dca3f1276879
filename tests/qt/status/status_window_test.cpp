#include "status/qt/status_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "common/utf8_path.h"
#include "ports/system_facts.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_layout.h"
#include "tests/support/sandbox.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::ui {
namespace {

class StatusWindowTest : public ::testing::Test {
protected:
    // VLC is looked for in the sandbox.
    StatusWindowTest() { facts.vlcCandidates = {vlc, vlc}; }

    test::Sandbox sandbox;
    test::FakeProcessList processes;
    test::FakeShell shell;
    test::FakeClock clock;
    test::FakeMessageBox box;
    RecordingFolder folder{sandbox.path(), shell};
    const std::string vlc = utf8FromPath(sandbox / "vlc");
    SystemFacts facts = kPosixFacts;
};

TEST_F(StatusWindowTest, BuiltFromItsLayout) {
    StatusWindow window(sandbox.path(), facts, {processes, folder}, clock, box);
    test::expectBuiltFrom(window, kStatusLayout);
    EXPECT_TRUE(window.statusOf()->isEditable());
    EXPECT_EQ(window.statusOf()->count(), 0);
    EXPECT_EQ(window.statusOf()->currentText(), "");
    EXPECT_EQ(window.status()->minimum(), 0);

    window.show();
    EXPECT_FALSE(window.url()->isVisible());
    EXPECT_TRUE(window.playF()->isVisible());
    EXPECT_TRUE(window.playDoneParts()->isVisible());

    processes.names = {"/opt/suite/Morv.exe"};
    clock.advance(StatusForm::kTimer1Interval - std::chrono::milliseconds(1));
    EXPECT_EQ(window.statusOf()->count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(window.statusOf()->currentText(), "Morv");
}

TEST_F(StatusWindowTest, ThePollFillsTheChooserAndTheUserPicksAnotherChannel) {
    IniFile ini(statIniPath(sandbox.path()));
    ini.writeString(statsSection("Morv"), "Datei", "800");
    ini.writeString(statsSection("Morv"), "von", "720");
    ini.writeString(statsSection("Hesk"), "Datei", "3");
    ini.writeString(statsSection("Hesk"), "von", "720");
    ini.writeBool(infoSection("Hesk"), "ShowButton", true);
    processes.names = {"/opt/suite/Hesk.exe", "/opt/suite/Morv.exe"};

    test::writeFile(sandbox / "vlc", "");
    StatusWindow window(sandbox.path(), facts, {processes, folder}, clock, box);
    const StatusForm& form = window.form();
    window.show();
    clock.advance(StatusForm::kTimer1Interval);
    ASSERT_EQ(window.statusOf()->count(), 2);

    EXPECT_EQ(window.statusOf()->itemText(0), "Morv");
    EXPECT_EQ(window.statusOf()->itemText(1), "Hesk");
    EXPECT_EQ(window.statusOf()->currentText(), "Morv");
    EXPECT_EQ(window.ei()->text(), "Datei 800 von 720");
    EXPECT_EQ(window.ei()->size(), window.ei()->sizeHint());
    EXPECT_EQ(window.status()->value(), window.status()->maximum());  // full bar
    EXPECT_FALSE(window.playF()->isVisible());
    EXPECT_FALSE(window.url()->isVisible());

    QTest::keyClick(window.statusOf(), Qt::Key_Down);  // the user picks Hesk
    EXPECT_EQ(form.view().statusOf.text, "Hesk");
    EXPECT_EQ(window.ei()->text(), "Datei 3 von 720");
    EXPECT_TRUE(window.playF()->isVisible());

    // Typed at normal speed: "h" is completed to the listed channel, which
    // the monitor shows and the next poll keeps.
    window.statusOf()->lineEdit()->selectAll();
    QTest::keyClicks(window.statusOf()->lineEdit(), "m");
    EXPECT_EQ(form.view().statusOf.text, "Morv");
    EXPECT_EQ(window.ei()->text(), "Datei 800 von 720");
    window.statusOf()->lineEdit()->selectAll();
    QTest::keyClicks(window.statusOf()->lineEdit(), "h");
    EXPECT_EQ(form.view().statusOf.text, "Hesk");
    EXPECT_EQ(window.ei()->text(), "Datei 3 von 720");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(form.view().statusOf.text, "Hesk");
    EXPECT_TRUE(window.statusOf()->currentText().startsWith('h')) << "what was typed stays";
    QTest::keyClicks(window.statusOf()->lineEdit(), "esk");
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(window.statusOf()->currentText().toLower(), "hesk");
    EXPECT_EQ(window.ei()->text(), "Datei 3 von 720");

    window.statusOf()->lineEdit()->selectAll();
    QTest::keyClicks(window.statusOf()->lineEdit(), "Quil");  // typed, not listed
    EXPECT_EQ(form.view().statusOf.text, "Quil");
    EXPECT_EQ(window.ei()->text(), "Datei %Number% von %Number%");
    clock.advance(StatusForm::kTimer1Interval);  // the next poll goes back to the first entry
    EXPECT_EQ(window.statusOf()->currentText(), "Morv");
    EXPECT_EQ(window.ei()->text(), "Datei 800 von 720");

    QTest::mouseClick(window.playDoneParts(), Qt::LeftButton);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, vlc);
    EXPECT_EQ(shell.calls[0].params, "\"" + (sandbox.path() / "EinzelteileMorv").string() + "\"");
}

}  // namespace
}  // namespace tessaly::ui
