#pragma once

#include <string>
#include <vector>

namespace tessaly {

// The executable names of the running processes, as the system reports them
// (full paths where known).
class ProcessList {
public:
    virtual ~ProcessList() = default;
    [[nodiscard]] virtual std::vector<std::string> executableNames() const = 0;
};

}  // namespace tessaly
