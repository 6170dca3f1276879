#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// How a child process is set up. The defaults start it like the caller: same
// folder, environment, standard streams, process group and signal handling.
struct ChildOptions {
    // A bare program name (no "/") is looked up on PATH.
    bool searchPath = false;
    // Empty: the caller's folder.
    std::filesystem::path workDir;
    // "NAME=value" entries; none: the caller's environment.
    std::optional<std::vector<std::string>> environment;
    // Standard input from /dev/null instead of the caller's.
    bool stdinFromNull = false;
    // Standard output into this file, created or emptied; empty: the caller's.
    std::filesystem::path stdoutFile;
    // Standard output and standard error into this open descriptor (before
    // stdoutFile); -1: as above.
    int outputDescriptor = -1;
    // Descriptors above standard error are not handed on.
    bool closeOtherDescriptors = false;
    // SIGPIPE and SIGCHLD back to their defaults, no signal blocked: a child
    // must not inherit what the caller ignores or blocks for itself.
    bool defaultSignals = false;
    enum class Group {
        Caller,   // the caller's process group
        Own,      // a process group of its own, to be ended as a whole
        Session,  // a session of its own: it outlives the caller's terminal
    };
    Group group = Group::Caller;
};

// A started child, or the error number that kept it from starting.
struct StartedChild {
    pid_t pid = -1;
    int error = 0;
    [[nodiscard]] explicit operator bool() const { return error == 0; }
};

// Starts `argv[0]` with the arguments `argv` (the first included).
[[nodiscard]] StartedChild startChild(const std::vector<std::string>& argv,
                                      const ChildOptions& options = {});

// Waits for the end of a child of this process: its exit status, 128 plus
// the signal that ended it, or -1 when it cannot be waited for.
int waitForChild(pid_t pid);

// The end status of a child as waitForChild gives it, or nothing while it runs.
[[nodiscard]] std::optional<int> childEnded(pid_t pid);

// What a child run to its end left behind.
struct ChildRun {
    int error = 0;       // nonzero: not started, as StartedChild::error
    int status = -1;     // as waitForChild gives it
    std::string output;  // standard output and standard error, interleaved
};

// Runs `argv` to its end with `input` on its standard input, collecting its
// output. `options` take effect except for the standard streams.
[[nodiscard]] ChildRun runChild(const std::vector<std::string>& argv, std::string_view input = {},
                                const ChildOptions& options = {});

}  // namespace tessaly
