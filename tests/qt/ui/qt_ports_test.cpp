#include "ui/qt/qt_ports.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/sandbox.h"

namespace tessaly::ui {
namespace {

// On the offscreen platform nobody could press OK: the box must not wait.
TEST(QtMessageBoxWithoutDisplay, LogsToTheFileAndStandardErrorAndReturns) {
    ASSERT_FALSE(hasDisplay());
    test::Sandbox box;
    const std::string title = QApplication::applicationDisplayName().toStdString();
    QtMessageBox messages(box.path());
    testing::internal::CaptureStderr();
    messages.show("Keine aktive Internetverbindung!");
    messages.show("Zweite Meldung");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, title + ": Keine aktive Internetverbindung!\n" + title + ": Zweite Meldung\n");
    const std::string log = test::readFile(box / "Meldungen.txt");
    EXPECT_NE(log.find(" " + title + ": Keine aktive Internetverbindung!\n"), std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with(" " + title + ": Zweite Meldung\n")) << log;
}

}  // namespace
}  // namespace tessaly::ui
