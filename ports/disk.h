#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaly {

// What the rules for a full disk read of the disk a recording writes to.
class Disk {
public:
    virtual ~Disk() = default;
    // The bytes this program may still write on the disk that holds `path`;
    // nullopt when the system cannot tell.
    [[nodiscard]] virtual std::optional<std::uintmax_t> available(
        const std::filesystem::path& path) const = 0;
};

}  // namespace tessaly
