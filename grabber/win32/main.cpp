#include <string>
#include <vector>

#include "common/settings.h"
#include "grabber/channel_addresses.h"
#include "grabber/win32/main_window.h"
#include "grabber/win32/plan_window.h"
#include "platform/shared/system_ports.h"
#include "ui/grabber_ports.h"
#include TESSALY_PROFILE_HEADER

int main() {
    using namespace tessaly;
    const ChannelProfile& profile = TESSALY_PROFILE;

    ui::Win32EventPump pump;
    SystemPorts system(pump);
    ui::Win32Ticker ticker;
    ui::Win32MessageBox box{std::string(profile.Title)};
    // A line the log cannot take is shown in a box.
    const auto ports =
        makeGrabberPorts(system, profile, box, [&box](const std::string& text) { box.show(text); });

    ui::MainWindow window(
        profile, loadStreamSettings(system.installFolder(), profile.Tag, builtInAddresses(profile)),
        ports->recording(), ticker);
    ui::PlanWindow plan(profile, system.installFolderText(), ports->planning());
    window.setPlanner([&plan, &window] { plan.showOver(window.handle()); });
    pump.dialogWindow = window.handle();
    std::vector<std::string> args = ui::commandLineArgs();
    if (args.size() > 2) args.resize(2);
    window.formShow(args);
    return pump.terminated() ? 0 : pump.run();
}
