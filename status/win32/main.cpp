#include <filesystem>

#include "platform/shared/system_clock.h"
#include "platform/windows/toolhelp_process_list.h"
#include "platform/windows/user_locale.h"
#include "platform/windows/win_shell.h"
#include "ports/install_dir.h"
#include "ports/recording_folder.h"
#include "status/status_form.h"
#include "status/win32/status_window.h"

int main() {
    using namespace tessaly;
    useUserNumberFormat();
    const std::filesystem::path folder = installDir();
    ToolhelpProcessList processes;
    ui::Win32EventPump pump;
    SystemClock clock;
    ui::Win32Ticker ticker;
    WinShell shell(pump, clock);
    ui::Win32MessageBox messages("Status", folder);
    // A recorder starts the monitor in the folder it records into.
    RecordingFolder recording(std::filesystem::current_path(), shell);
    StatusForm form(processes, recording, folder);
    ui::StatusWindow window(form, ticker, messages);
    pump.dialogWindow = window.handle();
    window.show();
    return pump.run();
}
