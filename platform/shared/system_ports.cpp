/*
 * Builds and owns the ports a program takes from its system, and hands them out as references that
 * are valid as long as this object. The shell and the process list are made at once, the
 * downloader at its first use, with callbacks that reach back into the pump.
 */
#include "platform/shared/system_ports.h"

#include "common/settings.h"
#include "common/utf8_path.h"
#include "platform/shared/system_clock.h"
#include "ports/install_dir.h"
#include "ports/system_facts.h"

namespace tessaly {

SystemPorts::SystemPorts(EventPump& pump) : pump_(pump) {
    system_ports::prepareProgram();
    installFolder_ = installDir();
    // Made before the shell and the process list, which are given a reference to it.
    clock_ = std::make_unique<SystemClock>();
    shell_ = system_ports::makeShell(pump_, *clock_);
    processes_ = system_ports::makeProcessList(*clock_);
}

SystemPorts::~SystemPorts() = default;

const std::filesystem::path& SystemPorts::installFolder() const {
    return installFolder_;
}

std::string SystemPorts::installFolderText() const {
    std::string text = utf8FromPath(installFolder_);
    // A root folder such as "/" already ends in the separator and stays as it is, while "/opt/x"
    // becomes "/opt/x/".
    if (!text.ends_with(systemFacts().pathSeparator)) text += systemFacts().pathSeparator;
    return text;
}

Clock& SystemPorts::clock() {
    return *clock_;
}

Shell& SystemPorts::shell() {
    return *shell_;
}

ProcessList& SystemPorts::processes() {
    return *processes_;
}

Downloader& SystemPorts::downloader() {
    if (!downloader_) {
        // A close of the window ends a catch-up at once, not after its parts.
        downloader_ = system_ports::makeDownloader(
            {.whileWaiting = [this] { pump_.processPaintEvents(); },
             .closing = [this] { return pump_.terminated(); },
             .extraCertificates = loadCertificateFile(installFolder_)});
    }
    return *downloader_;
}

std::string SystemPorts::forConsole(const std::string& utf8) const {
    return system_ports::forConsole(utf8);
}

}  // namespace tessaly
