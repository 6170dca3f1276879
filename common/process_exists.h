#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// True when one of the running processes' executable names (as a process
// list gives them) is `exeFileName`: the file-name part of the name (after
// the last "/", "\" or ":") or the whole name equals it when only a-z are
// upper-cased. Every entry is visited.
[[nodiscard]] bool processExists(const std::vector<std::string>& executableNames,
                                 std::string_view exeFileName);

}  // namespace tessaly
