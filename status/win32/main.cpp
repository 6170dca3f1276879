#include <filesystem>
#include <string>

#include "common/logged_message_box.h"
#include "common/message_log.h"
#include "common/recording_folder.h"
#include "platform/shared/system_ports.h"
#include "ports/system_facts.h"
#include "status/win32/status_window.h"

int main() {
    using namespace tessaly;
    ui::Win32EventPump pump;
    SystemPorts system(pump);
    ui::Win32Ticker ticker;
    ui::Win32MessageBox box("Status");
    // A line the log cannot take is shown in a box.
    FileMessageLog log(system.installFolder(), "Status", system.clock(),
                       [&box](const std::string& text) { box.show(text); });
    LoggedMessageBox messages(box, log);
    // A recorder starts the monitor in the folder it records into.
    RecordingFolder recording(std::filesystem::current_path(), system.shell());
    ui::StatusWindow window(system.installFolder(), systemFacts(), {system.processes(), recording},
                            ticker, messages);
    pump.dialogWindow = window.handle();
    window.show();
    return pump.run();
}
