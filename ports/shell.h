#pragma once

#include <filesystem>
#include <string>

namespace tessaly {

// The shell's "open": a ".cmd" file runs with /bin/sh, an executable runs
// directly, any other file opens with the program associated with its type.
// `params` is one parameter text, split into arguments by the Windows rules.
class Shell {
public:
    virtual ~Shell() = default;

    // Starts `file` without waiting. An empty `workDir` inherits the caller's.
    // Failures are not reported, as the callers never check them.
    virtual void open(const std::string& file, const std::string& params,
                      const std::filesystem::path& workDir = {}) = 0;

    // Starts `file` in `workDir` and waits for it while the window's events
    // are handled. False when the file is neither in `workDir` nor beside the
    // programs, or could not be started; true once the process ended or the
    // program is closing.
    [[nodiscard]] virtual bool startAndWait(const std::string& file, const std::string& params,
                                            const std::filesystem::path& workDir) = 0;
};

}  // namespace tessaly
