#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "ports/clock.h"
#include "ports/process_list.h"

namespace tessaly {

// Scans /proc: the target of /proc/PID/exe, or the name /proc/PID/comm shows
// where the link cannot be read. A process's name is read when it first
// appears and once more at the next scan (it may not have started its own
// program yet), then again whenever the name read is two seconds old (a
// kernel thread, which never runs a program, is not read again): a monitor
// that scans five times a second reads about a tenth of the links per scan,
// and a process that starts another program in its place shows the new
// name, or one that ended and waits to be reaped its end, within two
// seconds. Processes that start, or end and are reaped, show at once; the
// folder is listed only when the system's task counter shows such a change.
// The ages are measured on `clock`. Not for use from several threads at once.
class ProcProcessList final : public ProcessList {
public:
    explicit ProcProcessList(const Clock& clock) : clock_(clock) {}

    [[nodiscard]] std::vector<std::string> executableNames() const override;

private:
    struct Known {
        std::string name;
        std::optional<Clock::TimePoint> readAt;  // none: never read
        bool confirmed = false;                  // read at two scans
        bool present = false;                    // listed in the current scan
        bool kernelThread = false;               // named once: it never runs a program
    };
    const Clock& clock_;
    mutable std::map<long, Known> known_;  // by process id
    mutable std::optional<std::pair<long, long>> counter_;
};

}  // namespace tessaly
