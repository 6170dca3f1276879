#pragma once

#include <optional>
#include <vector>

#include <sys/types.h>

#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/shell.h"

namespace tessaly {

// Shell "open" on Linux: posix_spawn, detached children that never become
// zombies, the install folder first on the child's PATH. Bare names are
// searched in the working directory, the install folder, then PATH; a name
// ending in ".exe" found nowhere is tried on PATH without ".exe".
class PosixShell final : public Shell {
public:
    // The waiting start returns as soon as the child ends and lets the
    // window's events through at least every 100 ms; where the system cannot
    // signal a child's end, it polls the child every 100 ms of `clock`.
    PosixShell(EventPump& pump, Clock& clock);
    ~PosixShell() override;
    PosixShell(const PosixShell&) = delete;
    PosixShell& operator=(const PosixShell&) = delete;

    std::error_code open(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir) override;
    [[nodiscard]] std::future<int> openWatched(const std::string& file, const std::string& params,
                                               const std::filesystem::path& workDir) override;
    [[nodiscard]] bool startAndWait(const std::string& file, const std::string& params,
                                    const std::filesystem::path& workDir) override;
    [[nodiscard]] RunResult runAndWait(const std::string& file, const std::string& params,
                                       const std::filesystem::path& workDir,
                                       std::chrono::milliseconds timeout) override;

private:
    // Waits for the child while the window's events are handled: until it
    // ends, the program closes, or after `rounds` poll intervals when given.
    // `status` is its exit status (128 + signal) once it ended.
    RunResult::End waitWhilePumping(pid_t pid, std::optional<int> rounds, int& status);
    // Starts the file without waiting; `exit` gets its exit status.
    std::error_code start(const std::string& file, const std::string& params,
                          const std::filesystem::path& workDir, std::promise<int> exit);
    // Hands a running child to a reaper thread, which gives `exit` its exit
    // status.
    void detach(pid_t pid, std::promise<int> exit = {});
    // Collects children that no reaper thread could take.
    void reapLeftovers();

    EventPump& pump_;
    Clock& clock_;
    std::vector<pid_t> unreaped_;
};

}  // namespace tessaly
