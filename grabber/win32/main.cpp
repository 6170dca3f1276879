#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/settings.h"
#include "common/stat_ini.h"
#include "grabber/channel_addresses.h"
#include "grabber/win32/main_window.h"
#include "grabber/win32/plan_window.h"
#include "platform/shared/file_message_log.h"
#include "platform/shared/file_recording_lock.h"
#include "platform/shared/file_system_disk.h"
#include "platform/shared/system_ports.h"
#include "ports/recording_folder.h"
#include TESSALY_PROFILE_HEADER

int main() {
    using namespace tessaly;
    const ChannelProfile& profile = TESSALY_PROFILE;

    ui::Win32EventPump pump;
    SystemPorts system(pump);
    Clock& clock = system.clock();
    const std::filesystem::path& folder = system.installFolder();
    ui::Win32Ticker ticker;
    ui::Win32MessageBox messages(std::string(profile.Title), folder);
    // A catch-up rewrites Stat.ini many times a second; written back at most
    // once a second, it still survives a power loss.
    WriteBackRule statWriteBack(clock, std::chrono::seconds(1));
    IniFile ini(statIniPath(folder), statWriteBack);
    // A line the log cannot take is shown in a box (which tries the log again).
    FileMessageLog log(folder, std::string(profile.Title),
                       [&messages](const std::string& text) { messages.show(text); });
    // The recording lands in the folder the program was started in.
    RecordingFolder recording(std::filesystem::current_path(), system.shell());
    const FileSystemDisk disk;
    FileRecordingLock lock(recording / ("." + std::string(profile.Tag) + ".lock"));

    ui::MainWindow window(profile,
                          loadStreamSettings(folder, profile.Tag, builtInAddresses(profile)),
                          {system.downloader(), system.processes(), pump, messages, log, ini,
                           recording, lock, clock, disk, systemFacts()},
                          ticker, messages);
    ui::PlanWindow plan(profile, system.installFolderText(),
                        {recording, messages, clock, systemFacts()});
    window.setPlanner([&plan, &window] { plan.showOver(window.handle()); });
    pump.dialogWindow = window.handle();
    std::vector<std::string> args = ui::commandLineArgs();
    if (args.size() > 2) args.resize(2);
    window.formShow(args);
    return pump.terminated() ? 0 : pump.run();
}
