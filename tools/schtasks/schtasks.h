#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/local_time.h"

namespace tessaly::schtasks {

struct EnvVar {
    std::string name;
    std::string value;
    friend bool operator==(const EnvVar&, const EnvVar&) = default;
};

// What a program needs to open its window on the planner's desktop. `at`
// drops DISPLAY, and the job's desktop session is the one of the plan.
inline constexpr std::array<std::string_view, 5> kDisplayVariables{
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

// Those of kDisplayVariables that are set (not empty) in this process.
[[nodiscard]] std::vector<EnvVar> displayEnvironment();

// A one-time task as the command line names it.
struct OneTimeTask {
    std::string name;
    LocalMinute start;
    std::filesystem::path program;       // absolute, an existing file
    std::vector<std::string> arguments;  // after the program, split as Windows does
    std::filesystem::path workDir;       // the program's folder
    std::vector<EnvVar> environment;     // set for the program
};

struct ParseResult {
    std::optional<OneTimeTask> task;
    std::string error;  // German, one line, when task is empty
};

// Reads "/Create /SC EINMAL /TN name /SD TT/MM/JJJJ /ST HH:MM /TR command"
// (the arguments after the program name; option names and EINMAL in any
// case, the five options in any order, each exactly once) and checks it
// against `now`. Relative /TR programs are taken from the current directory.
[[nodiscard]] ParseResult parseCommandLine(const std::vector<std::string>& args,
                                           const LocalMinute& now);

// `text` as one single-quoted POSIX shell word.
[[nodiscard]] std::string shellQuote(const std::string& text);

// The script `at` runs: a comment naming the task, a change into the work
// folder, the task's environment, and the program with its arguments; every
// value single-quoted.
[[nodiscard]] std::string jobScript(const OneTimeTask& task);

// The system scheduler that takes one-time jobs.
class JobScheduler {
public:
    virtual ~JobScheduler() = default;
    [[nodiscard]] virtual bool running() const = 0;
    // Registers `script` to run at `start` (queued from `workDir`). On
    // failure returns false with the scheduler's own message in `message`;
    // on success `message` names the job.
    virtual bool submit(const LocalMinute& start, const std::string& script,
                        const std::filesystem::path& workDir, std::string& message) = 0;
};

// The whole program: parses, checks and registers a job that runs with
// `environment` set; German messages, the success line on `out`, errors on
// `err`. Returns the exit status.
[[nodiscard]] int runSchtasks(const std::vector<std::string>& args, const LocalMinute& now,
                              const std::vector<EnvVar>& environment, JobScheduler& scheduler,
                              std::ostream& out, std::ostream& err);

// `at -t` fed on stdin, with the running check on the atd process.
class AtScheduler final : public JobScheduler {
public:
    [[nodiscard]] bool running() const override;
    bool submit(const LocalMinute& start, const std::string& script,
                const std::filesystem::path& workDir, std::string& message) override;
};

}  // namespace tessaly::schtasks
