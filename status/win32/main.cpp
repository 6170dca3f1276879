#include <filesystem>

#include "platform/shared/system_ports.h"
#include "ports/recording_folder.h"
#include "ports/system_facts.h"
#include "status/win32/status_window.h"

int main() {
    using namespace tessaly;
    ui::Win32EventPump pump;
    SystemPorts system(pump);
    ui::Win32Ticker ticker;
    ui::Win32MessageBox messages("Status", system.installFolder());
    // A recorder starts the monitor in the folder it records into.
    RecordingFolder recording(std::filesystem::current_path(), system.shell());
    ui::StatusWindow window(system.installFolder(), systemFacts(), {system.processes(), recording},
                            ticker, messages);
    pump.dialogWindow = window.handle();
    window.show();
    return pump.run();
}
