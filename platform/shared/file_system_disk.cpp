/*
 * Reports the bytes an unprivileged process may still use on the file system of `path`; an error
 * gives nullopt, not an exception.
 */
#include "platform/shared/file_system_disk.h"

#include <system_error>

namespace tessaly {

std::optional<std::uintmax_t> FileSystemDisk::available(const std::filesystem::path& path) const {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(path, ec);
    if (ec) return std::nullopt;
    return space.available;
}

}  // namespace tessaly
