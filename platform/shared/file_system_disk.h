#pragma once

#include "ports/disk.h"

namespace tessaly {

// The disk as the file system reports it.
class FileSystemDisk : public Disk {
public:
    [[nodiscard]] std::optional<std::uintmax_t> available(
        const std::filesystem::path& path) const override;
};

}  // namespace tessaly
