#pragma once

#include <filesystem>

namespace tessaly {

// Whether `file` holds a whole MPEG transport stream segment: one or more
// whole 188-byte packets, each beginning with the sync byte 0x47. An HTML
// page, an error text (also one that begins with "G"), an empty answer, or a
// body cut short inside a packet (whatever its Content-Length said) does not.
[[nodiscard]] bool isTransportStream(const std::filesystem::path& file);

}  // namespace tessaly
