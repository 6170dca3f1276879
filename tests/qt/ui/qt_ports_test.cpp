#include "ui/qt/qt_ports.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <sstream>
#include <string>

namespace tessaly::ui {
namespace {

// On the offscreen platform nobody could press OK: the box must not wait.
TEST(QtMessageBoxWithoutDisplay, WritesToStandardErrorAndReturns) {
    ASSERT_FALSE(hasDisplay());
    const std::string title = QApplication::applicationDisplayName().toStdString();
    QtMessageBox messages;
    testing::internal::CaptureStderr();
    messages.show("Keine aktive Internetverbindung!");
    messages.show("Zweite Meldung");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, title + ": Keine aktive Internetverbindung!\n" + title + ": Zweite Meldung\n");
}

// Every program with a window draws its own icon: the SVG is built in and Qt
// can render it (its SVG plugin is there).
TEST(ProgramIcon, EveryWindowedProgramHasOneThatRenders) {
    std::istringstream tags(std::string(TESSALY_CHANNELS) + ",Status");
    for (std::string program; std::getline(tags, program, ',');) {
        SCOPED_TRACE(program);
        setProgramIcon(program);
        const QPixmap pixmap = QApplication::windowIcon().pixmap(48, 48);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.width(), 48);
        EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(),
                  "tessaly-" + QString::fromStdString(program).toLower().toStdString());
    }
}

}  // namespace
}  // namespace tessaly::ui
