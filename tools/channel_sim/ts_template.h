#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::sim {

inline constexpr std::size_t kTsPacketSize = 188;
inline constexpr std::uint16_t kNullPid = 0x1FFF;

// One MPEG-TS segment used as the pattern for every segment of a stream.
// Segment `index` is the pattern with its PES timestamps and PCRs moved on by
// index x duration and its continuity counters moved on by the packets of
// each PID in the pattern, so consecutive indexes joined byte by byte form
// one stream with continuous timestamps.
class TsTemplate {
public:
    // Throws std::runtime_error when `bytes` is not a transport stream.
    TsTemplate(std::string bytes, double segmentSeconds);

    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    [[nodiscard]] double segmentSeconds() const { return seconds_; }

    // Writes the segment with the given index (any sign) into `out`, which
    // is resized to size().
    void render(std::int64_t index, std::string& out) const;

    // Bytes of stuffing packets (PID 0x1FFF) of `packets` packets.
    [[nodiscard]] static std::string nullPackets(std::size_t packets);

private:
    enum class Field : std::uint8_t { Timestamp, Pcr };
    struct Patch {
        std::uint32_t offset;
        Field field;
        std::uint64_t base;  // 33-bit value in the pattern
    };
    struct CounterPatch {
        std::uint32_t offset;     // byte holding the counter
        std::uint8_t base;        // counter in the pattern
        std::uint8_t perSegment;  // packets with payload of this PID, mod 16
    };

    std::string bytes_;
    double seconds_;
    std::uint64_t ticksPerSegment_;
    std::vector<Patch> patches_;
    std::vector<CounterPatch> counters_;
};

}  // namespace tessaly::sim
