#pragma once

#include "ports/process_list.h"

namespace tessaly {

// Scans /proc: the target of /proc/PID/exe, or /proc/PID/comm where the link
// cannot be read.
class ProcProcessList final : public ProcessList {
public:
    [[nodiscard]] std::vector<std::string> executableNames() const override;
};

}  // namespace tessaly
