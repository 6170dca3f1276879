#pragma once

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
    [[nodiscard]] bool startAndWait(const std::string& file, const std::string& params,
                                    const std::filesystem::path& workDir) override;

private:
    EventPump& pump_;
    Clock& clock_;
};

}  // namespace tessaly
