#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/settings.h"
#include "common/stat_ini.h"
#include "common/utf8_path.h"
#include "grabber/channel_addresses.h"
#include "grabber/win32/main_window.h"
#include "grabber/win32/plan_window.h"
#include "platform/shared/file_message_log.h"
#include "platform/shared/file_recording_lock.h"
#include "platform/shared/system_clock.h"
#include "platform/windows/toolhelp_process_list.h"
#include "platform/windows/user_locale.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/winhttp_downloader.h"
#include "ports/install_dir.h"
#include "ports/recording_folder.h"
#include TESSALY_PROFILE_HEADER

int main() {
    using namespace tessaly;
    useUserNumberFormat();
    const ChannelProfile& profile = TESSALY_PROFILE;
    const std::filesystem::path folder = installDir();

    ui::Win32EventPump pump;
    WinHttpDownloader::Options options;
    options.whileWaiting = [&pump] { pump.processPaintEvents(); };
    WinHttpDownloader downloader(options);
    SystemClock clock;
    ui::Win32Ticker ticker;
    // mkvmerge.exe where MKVToolNix installs itself, when it is not beside
    // the programs or on PATH.
    WinShell shell(pump, clock, programFilesFolders(L"MKVToolNix"));
    ToolhelpProcessList processes;
    ui::Win32MessageBox messages(std::string(profile.Title), folder);
    // A catch-up rewrites Stat.ini many times a second; written back at most
    // once a second, it still survives a power loss.
    WriteBackRule statWriteBack(clock, std::chrono::seconds(1));
    IniFile ini(statIniPath(folder), statWriteBack);
    // A line the log cannot take is shown in a box (which tries the log again).
    FileMessageLog log(folder, std::string(profile.Title),
                       [&messages](const std::string& text) { messages.show(text); });
    // The recording lands in the folder the program was started in.
    RecordingFolder recording(std::filesystem::current_path(), shell);
    FileRecordingLock lock(recording / ("." + std::string(profile.Tag) + ".lock"));

    ui::MainWindow window(profile,
                          loadStreamSettings(folder, profile.Tag, builtInAddresses(profile)),
                          {downloader, processes, pump, messages, log, ini, recording, lock, clock},
                          ticker, messages);
    std::string planFolder = utf8FromPath(folder);
    if (!planFolder.ends_with(systemFacts().pathSeparator))
        planFolder += systemFacts().pathSeparator;
    ui::PlanWindow plan(profile, recording, messages, planFolder);
    window.setPlanner([&plan, &window] { plan.showOver(window.handle()); });
    pump.dialogWindow = window.handle();
    std::vector<std::string> args = ui::commandLineArgs();
    if (args.size() > 2) args.resize(2);
    window.formShow(args);
    return pump.terminated() ? 0 : pump.run();
}
