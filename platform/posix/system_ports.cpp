#include "platform/shared/system_ports.h"

#include "platform/posix/curl_downloader.h"
#include "platform/posix/posix_shell.h"
#include "platform/posix/proc_process_list.h"

namespace tessaly::system_ports {

// The C library's locale is the front-end's business (Qt sets it).
void prepareProgram() {}

std::unique_ptr<Shell> makeShell(EventPump& pump, Clock& clock) {
    return std::make_unique<PosixShell>(pump, clock);
}

std::unique_ptr<ProcessList> makeProcessList(const Clock& clock) {
    return std::make_unique<ProcProcessList>(clock);
}

std::unique_ptr<Downloader> makeDownloader(const DownloaderOptions& options) {
    return std::make_unique<CurlDownloader>(options);
}

// Consoles here show UTF-8.
std::string forConsole(const std::string& utf8) {
    return utf8;
}

}  // namespace tessaly::system_ports
