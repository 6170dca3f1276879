#include "grabber/transport_stream.h"

#include <array>
#include <fstream>

namespace tessaly {
namespace {

constexpr std::size_t kPacketSize = 188;
constexpr char kSyncByte = 0x47;

}  // namespace

SegmentBody inspectSegmentBody(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Whole packets per read, so every packet starts at a multiple of 188 in the block.
    std::array<char, kPacketSize * 512> block{};
    std::size_t total = 0;
    while (in) {
        in.read(block.data(), block.size());
        const auto read = static_cast<std::size_t>(in.gcount());
        for (std::size_t at = 0; at < read; at += kPacketSize) {
            if (block[at] != kSyncByte) return SegmentBody::NoVideo;
        }
        total += read;
    }
    // No real segment is shorter than one packet (it holds at least the
    // stream's tables); a short text that happens to begin with "G" is. A
    // segment is whole packets: a body that ends inside one was cut short.
    if (total < kPacketSize || !in.eof()) return SegmentBody::NoVideo;
    return total % kPacketSize == 0 ? SegmentBody::Video : SegmentBody::Cut;
}

}  // namespace tessaly
