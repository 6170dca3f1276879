#include "platform/shared/system_ports.h"

#include <windows.h>

#include "platform/windows/toolhelp_process_list.h"
#include "platform/windows/user_locale.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win_shell.h"
#include "platform/windows/winhttp_downloader.h"

namespace tessaly::system_ports {

void prepareProgram() {
    useUserNumberFormat();
}

// mkvmerge.exe where MKVToolNix installs itself, when it is not beside the
// programs or on PATH.
std::unique_ptr<Shell> makeShell(EventPump& pump, Clock& clock) {
    return std::make_unique<WinShell>(pump, clock, programFilesFolders(L"MKVToolNix"));
}

std::unique_ptr<ProcessList> makeProcessList(const Clock&) {
    return std::make_unique<ToolhelpProcessList>();
}

std::unique_ptr<Downloader> makeDownloader(const DownloaderOptions& options) {
    return std::make_unique<WinHttpDownloader>(options);
}

// The console shows its text in its own code page; a character it lacks
// leaves the line as it is.
std::string forConsole(const std::string& utf8) {
    const UINT codePage = GetConsoleOutputCP();
    return toCodePage(utf8, codePage != 0 ? codePage : GetOEMCP()).value_or(utf8);
}

}  // namespace tessaly::system_ports
