#pragma once

#include "ports/process_list.h"

namespace tessaly {

// The executables of a Toolhelp snapshot of all processes: the full path
// where the process lets this user ask for it, else the file name alone (a
// process of another user, a system process).
class ToolhelpProcessList final : public ProcessList {
public:
    [[nodiscard]] std::vector<std::string> executableNames() const override;
};

}  // namespace tessaly
