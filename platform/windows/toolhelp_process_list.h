#pragma once

#include "ports/process_list.h"

namespace tessaly {

// The executable file names of a Toolhelp snapshot of all processes.
class ToolhelpProcessList final : public ProcessList {
public:
    [[nodiscard]] std::vector<std::string> executableNames() const override;
};

}  // namespace tessaly
