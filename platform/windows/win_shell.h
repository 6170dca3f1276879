#pragma once

#include <chrono>
#include <future>
#include <optional>

#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/shell.h"

namespace tessaly {

// The Windows shell's "open" (ShellExecuteExW). A bare name is looked for in
// the working folder, then beside the programs, then left to the shell's own
// search (PATH); so "mkvmerge.exe" beside the programs wins over one on PATH.
class WinShell final : public Shell {
public:
    // The waiting start polls the process every 100 ms of `clock`.
    WinShell(EventPump& pump, Clock& clock);

    std::error_code open(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir = {}) override;
    [[nodiscard]] std::future<int> openWatched(const std::string& file, const std::string& params,
                                               const std::filesystem::path& workDir) override;
    [[nodiscard]] bool startAndWait(const std::string& file, const std::string& params,
                                    const std::filesystem::path& workDir) override;
    [[nodiscard]] RunResult runAndWait(const std::string& file, const std::string& params,
                                       const std::filesystem::path& workDir,
                                       std::chrono::milliseconds timeout) override;

private:
    // Polls the process while the window's events are handled, until it
    // ends, the program closes, or after `rounds` poll intervals when given.
    RunResult::End waitWhilePumping(void* process, std::optional<int> rounds);

    EventPump& pump_;
    Clock& clock_;
};

}  // namespace tessaly
