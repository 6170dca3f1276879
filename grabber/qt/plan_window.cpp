#include "grabber/qt/plan_window.h"

namespace tessaly::ui {

PlanWindow::PlanWindow(const ChannelProfile& profile, Shell& shell, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    (void)profile;
    (void)shell;
    setWindowTitle(QStringLiteral("Eine Aufnahme planen"));
    setFixedSize(585, 202);
}

}  // namespace tessaly::ui
