#pragma once

#include <filesystem>

namespace tessaly {

// Whether `file` holds an MPEG transport stream: at least one whole 188-byte
// packet, and the sync byte 0x47 at offset 0 and at every 188-byte step that
// the file reaches. A real segment passes whatever its size (a last packet cut
// short still begins with its sync byte); an HTML page, an error text (also
// one that begins with "G") or an empty answer does not.
[[nodiscard]] bool isTransportStream(const std::filesystem::path& file);

}  // namespace tessaly
