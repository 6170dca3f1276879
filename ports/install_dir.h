#pragma once

#include <filesystem>

namespace tessaly {

// The folder that holds the running program's executable.
[[nodiscard]] std::filesystem::path installDir();

}  // namespace tessaly
