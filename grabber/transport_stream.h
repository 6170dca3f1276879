#pragma once

#include <filesystem>

namespace tessaly {

// What a stored segment body is.
enum class SegmentBody {
    Video,    // whole 188-byte packets, each beginning with the sync byte 0x47
    Cut,      // such packets, but the body ends inside one: cut short
    NoVideo,  // an HTML page, an error text (also one that begins with "G"), nothing
};

// Whether `file` holds a whole MPEG transport stream segment (one or more
// whole packets), one cut short inside a packet (whatever its Content-Length
// said), or something else.
[[nodiscard]] SegmentBody inspectSegmentBody(const std::filesystem::path& file);

[[nodiscard]] inline bool isTransportStream(const std::filesystem::path& file) {
    return inspectSegmentBody(file) == SegmentBody::Video;
}

}  // namespace tessaly
