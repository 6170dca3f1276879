#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

#include "ports/process_list.h"

namespace tessaly {

// Scans /proc: the target of /proc/PID/exe, or the name /proc/PID/comm shows
// where the link cannot be read. A process's name is read when it first
// appears and once more at the next scan (it may not have started its own
// program yet), then again whenever the name read is older than a second:
// a monitor that scans five times a second reads about a fifth of the links
// per scan, and a process that starts another program in its place shows the
// new name within a second. Processes that start or end show at once.
// Not for use from several threads at once.
class ProcProcessList final : public ProcessList {
public:
    [[nodiscard]] std::vector<std::string> executableNames() const override;

private:
    struct Known {
        std::string name;
        std::chrono::steady_clock::time_point readAt;
        bool confirmed = false;  // read at two scans
        bool present = false;    // listed in the current scan
    };
    mutable std::unordered_map<long, Known> known_;
};

}  // namespace tessaly
