#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace tessaly::test {

// A child process that is ended (SIGTERM, then SIGKILL) when the object goes.
class Process {
public:
    Process(const std::filesystem::path& program, const std::vector<std::string>& args,
            const std::filesystem::path& workDir, const std::filesystem::path& stdoutFile = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] bool running();
    // Waits for the end; the exit status, or -1 when it did not end in time.
    int wait(std::chrono::milliseconds timeout);
    void stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The pids of running processes whose executable is `exe`, without the
// children one of them is just starting.
[[nodiscard]] std::vector<pid_t> processesRunning(const std::filesystem::path& exe);
// Ends every process whose executable lies in `folder` (programs our test started there).
void stopProgramsIn(const std::filesystem::path& folder);
// True while a process of this executable name runs with `workDir` as its current directory.
[[nodiscard]] bool runsIn(const std::string& exeName, const std::filesystem::path& workDir);

// A copy of the installed suite in a fresh folder, with a channel simulator on
// a free loopback port and "Einstellungen.ini" pointing at it.
class InstalledSuite {
public:
    // `extraKeys`: further keys of "Einstellungen.ini", by section, then key.
    using Settings = std::map<std::string, std::map<std::string, std::string>>;
    explicit InstalledSuite(const std::vector<std::string>& simulatorArgs = {},
                            const Settings& extraKeys = {});
    ~InstalledSuite();

    [[nodiscard]] const std::filesystem::path& dir() const { return sandbox_.path(); }
    [[nodiscard]] std::string readStat(const std::string& section, const std::string& key) const;

    // Starts a recorder program from the install folder as working directory.
    [[nodiscard]] std::unique_ptr<Process> startRecorder(const std::string& tag,
                                                         const std::vector<std::string>& args);
    // Waits until the channel's recording is complete and mkvmerge has ended.
    [[nodiscard]] bool waitForRecording(const std::string& tag, std::chrono::seconds timeout);
    // An HTTP GET on the simulator (control endpoints); the body, or "" on failure.
    std::string simulatorGet(const std::string& path) const;
    [[nodiscard]] int simulatorPort() const { return port_; }

private:
    Sandbox sandbox_;
    std::unique_ptr<Process> simulator_;
    int port_ = 0;
};

struct MkvInfo {
    bool ok = false;
    bool hasVideo = false;
    bool hasAudio = false;
    double seconds = 0;
};
// What mkvmerge and ffprobe say of a Matroska file.
[[nodiscard]] MkvInfo inspectMkv(const std::filesystem::path& file);

// An X display (":N") that no server serves.
[[nodiscard]] std::string goneDisplay();

// Runs a command line through /bin/sh and returns its standard output.
[[nodiscard]] std::string runCapture(const std::string& command);

}  // namespace tessaly::test
