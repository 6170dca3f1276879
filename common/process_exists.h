#pragma once

#include <string_view>

#include "ports/process_list.h"

namespace tessaly {

// True when a running process has the executable name `exeFileName`: the
// file-name part of its name (after the last "/", "\" or ":") or the whole
// name equals it when only a-z are upper-cased. Every entry is visited.
[[nodiscard]] bool processExists(const ProcessList& processes, std::string_view exeFileName);

}  // namespace tessaly
