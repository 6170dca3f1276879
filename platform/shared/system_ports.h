#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/shared/fetch_queue.h"
#include "ports/clock.h"
#include "ports/downloader.h"
#include "ports/event_pump.h"
#include "ports/process_list.h"
#include "ports/shell.h"
#include "ports/system_facts.h"

namespace tessaly {

// The ports a program takes from the system it runs on, made in one place
// per system (platform/posix/system_ports.cpp,
// platform/windows/system_ports.cpp); the build links the one of its system.
// A port that waits lets the events of `pump` through; the downloader is
// made when it is first asked for.
class SystemPorts {
public:
    explicit SystemPorts(EventPump& pump);
    ~SystemPorts();
    SystemPorts(const SystemPorts&) = delete;
    SystemPorts& operator=(const SystemPorts&) = delete;

    // The folder that holds the programs.
    [[nodiscard]] const std::filesystem::path& installFolder() const;
    // The same as the text the relay and the planner name it by (UTF-8),
    // ending in the system's path separator.
    [[nodiscard]] std::string installFolderText() const;
    [[nodiscard]] Clock& clock();
    // The pump every waiting port lets events through with.
    [[nodiscard]] EventPump& pump() { return pump_; }
    [[nodiscard]] Shell& shell();
    [[nodiscard]] ProcessList& processes();
    [[nodiscard]] Downloader& downloader();
    // `utf8` in the form the console shows.
    [[nodiscard]] std::string forConsole(const std::string& utf8) const;

private:
    EventPump& pump_;
    std::filesystem::path installFolder_;
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<ProcessList> processes_;
    std::unique_ptr<Downloader> downloader_;
};

// The facts of the system the build is for, in
// platform/<system>/system_facts.cpp; the wiring passes them in.
[[nodiscard]] const SystemFacts& systemFacts();

// What each system makes for SystemPorts, in platform/<system>/system_ports.cpp.
namespace system_ports {
// Runs first, before anything is formatted or shown.
void prepareProgram();
[[nodiscard]] std::unique_ptr<Shell> makeShell(EventPump& pump, Clock& clock);
[[nodiscard]] std::unique_ptr<ProcessList> makeProcessList(const Clock& clock);
// The downloader that serves the window and sees the program's close as the options say.
[[nodiscard]] std::unique_ptr<Downloader> makeDownloader(const DownloaderOptions& options);
[[nodiscard]] std::string forConsole(const std::string& utf8);
}  // namespace system_ports

}  // namespace tessaly
