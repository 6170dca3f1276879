#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly {

// The shell's "open": a ".cmd" file runs with /bin/sh, an executable runs
// directly, any other file opens with the program associated with its type.
// `params` is one parameter text, split into arguments by the Windows rules.
class Shell {
public:
    // How a waited-for child ended, with what it printed (standard output
    // and standard error, interleaved as written).
    struct RunResult {
        enum class End {
            Exited,      // `exitCode` holds its status
            NotStarted,  // not found or could not be started
            TimedOut,    // still running after the bound; left running
            Closing,     // the program is closing; left running
        };
        End end = End::Exited;
        int exitCode = 0;
        std::string output;
    };

    virtual ~Shell() = default;

    // Starts `file` without waiting. An empty `workDir` inherits the caller's.
    // Empty once the program runs; otherwise why nothing was started:
    // std::errc::no_such_file_or_directory when the file is found nowhere,
    // else the system's reason. Most callers ignore it, as the callers of
    // the Windows shell do.
    virtual std::error_code open(const std::string& file, const std::string& params,
                                 const std::filesystem::path& workDir) = 0;

    // "open" that lets the caller watch the child without waiting for it:
    // the future becomes ready with its exit status once it ended. No valid
    // future when it could not be started.
    [[nodiscard]] virtual std::future<int> openWatched(const std::string& file,
                                                       const std::string& params,
                                                       const std::filesystem::path& workDir) = 0;

    // Starts `file` in `workDir` and waits for it while the window's events
    // are handled. False when the file is neither in `workDir` nor beside the
    // programs, or could not be started; true once the process ended or the
    // program is closing.
    [[nodiscard]] virtual bool startAndWait(const std::string& file, const std::string& params,
                                            const std::filesystem::path& workDir) = 0;

    // `text` as the bytes of a batch file, so that the command interpreter
    // reads it as meant; none when that cannot hold one of its characters.
    // UTF-8 here; the command interpreter of Windows reads its own code page.
    [[nodiscard]] virtual std::optional<std::string> batchFileText(std::string_view text) const {
        return std::string(text);
    }

    // Starts `file` in `workDir` as "open" does and waits at most `timeout`
    // for it while the window's events are handled, collecting its output.
    [[nodiscard]] virtual RunResult runAndWait(const std::string& file, const std::string& params,
                                               const std::filesystem::path& workDir,
                                               std::chrono::milliseconds timeout) = 0;
};

}  // namespace tessaly
