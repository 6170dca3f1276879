#pragma once

#include <QWidget>

#include "grabber/channel_profile.h"
#include "platform/shell.h"

namespace tessaly::ui {

// The planner window "Eine Aufnahme planen". Created hidden with the main
// window; closing it only hides it.
class PlanWindow : public QWidget {
    Q_OBJECT
public:
    PlanWindow(const ChannelProfile& profile, Shell& shell, QWidget* parent = nullptr);
};

}  // namespace tessaly::ui
