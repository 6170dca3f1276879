/*
 * Makes any number of stream segments out of one MPEG-TS pattern. The constructor walks the
 * packets once and notes the offset and original value of the PCRs, PES timestamps and continuity
 * counters it finds; render() copies the pattern and rewrites only those places. Each value is
 * computed from the index and the pattern, not from an earlier call, so segments can be rendered
 * in any order. nullPackets() needs no pattern and builds stuffing.
 */
#include "tools/channel_sim/ts_template.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tessaly::sim {
namespace {

constexpr std::uint64_t kTimestampModulus = std::uint64_t{1} << 33;

// The 33 bits lie in groups of 3, 8, 7, 8 and 7, with a marker bit at the bottom of bytes 0, 2 and
// 4 that is shifted out here.
std::uint64_t readTimestamp(const unsigned char* b) {
    return (std::uint64_t{(b[0] >> 1) & 0x07u} << 30) | (std::uint64_t{b[1]} << 22) |
           (std::uint64_t{b[2]} >> 1 << 15) | (std::uint64_t{b[3]} << 7) | (b[4] >> 1);
}

void writeTimestamp(unsigned char* b, std::uint64_t v) {
    // The upper four bits stay, as they tell a PTS from a DTS; the marker bits are set to 1 again.
    b[0] = static_cast<unsigned char>((b[0] & 0xF1) | ((v >> 29) & 0x0E) | 0x01);
    b[1] = static_cast<unsigned char>(v >> 22);
    b[2] = static_cast<unsigned char>(((v >> 14) & 0xFE) | 0x01);
    b[3] = static_cast<unsigned char>(v >> 7);
    b[4] = static_cast<unsigned char>(((v << 1) & 0xFE) | 0x01);
}

std::uint64_t readPcrBase(const unsigned char* b) {
    return (std::uint64_t{b[0]} << 25) | (std::uint64_t{b[1]} << 17) | (std::uint64_t{b[2]} << 9) |
           (std::uint64_t{b[3]} << 1) | (b[4] >> 7);
}

void writePcrBase(unsigned char* b, std::uint64_t v) {
    b[0] = static_cast<unsigned char>(v >> 25);
    b[1] = static_cast<unsigned char>(v >> 17);
    b[2] = static_cast<unsigned char>(v >> 9);
    b[3] = static_cast<unsigned char>(v >> 1);
    // The low seven bits belong to reserved bits and the 27 MHz extension, which a shift by whole
    // 90 kHz ticks leaves unchanged.
    b[4] = static_cast<unsigned char>((b[4] & 0x7F) | ((v & 1) << 7));
}

// Stream ids whose PES packets carry no optional header (ISO 13818-1, 2.4.3.7).
bool hasPesHeader(unsigned char streamId) {
    switch (streamId) {
        case 0xBC:
        case 0xBE:
        case 0xBF:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF8:
        case 0xFF:
            return false;
        default:
            return true;
    }
}

}  // namespace

TsTemplate::TsTemplate(std::string bytes, double segmentSeconds)
    : bytes_(std::move(bytes)),
      seconds_(segmentSeconds),
      ticksPerSegment_(static_cast<std::uint64_t>(std::llround(segmentSeconds * 90000.0))) {
    if (bytes_.empty() || bytes_.size() % kTsPacketSize != 0) {
        throw std::runtime_error("base segment is not a whole number of TS packets");
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes_.data());
    // One slot for each 13-bit PID.
    std::array<std::uint32_t, 0x2000> payloadPackets{};
    for (std::size_t at = 0; at < bytes_.size(); at += kTsPacketSize) {
        const unsigned char* p = data + at;
        if (p[0] != 0x47) throw std::runtime_error("base segment has lost TS sync");
        const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
        if (pid == kNullPid) continue;
        const bool unitStart = (p[1] & 0x40) != 0;
        const unsigned control = (p[3] >> 4) & 0x03u;
        // Only packets with payload advance the continuity counter.
        if (control & 0x01u) ++payloadPackets[pid];
        std::size_t payload = 4;
        if (control & 0x02u) {
            const std::size_t length = p[4];
            // Seven bytes are the flags byte plus the six of a PCR; the bound on 5 + length keeps
            // the read inside this packet.
            if (length > 0 && 5 + length <= kTsPacketSize && (p[5] & 0x10) != 0 && length >= 7) {
                patches_.push_back(
                    {static_cast<std::uint32_t>(at + 6), Field::Pcr, readPcrBase(p + 6)});
            }
            payload = 5 + length;
        }
        // 19 bytes are the 9 fixed header bytes plus PTS and DTS of 5 each, so the reads below
        // stay in the packet: a payload at 169 passes, one at 170 does not.
        if (!(control & 0x01u) || !unitStart || pid == 0 || payload + 19 > kTsPacketSize) continue;
        const unsigned char* pes = p + payload;
        if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !hasPesHeader(pes[3])) continue;
        if ((pes[6] & 0xC0) != 0x80) continue;
        const unsigned flags = (pes[7] >> 6) & 0x03u;
        if (flags & 0x02u) {
            patches_.push_back({static_cast<std::uint32_t>(at + payload + 9), Field::Timestamp,
                                readTimestamp(pes + 9)});
        }
        if (flags == 0x03u) {
            patches_.push_back({static_cast<std::uint32_t>(at + payload + 14), Field::Timestamp,
                                readTimestamp(pes + 14)});
        }
    }
    // A second pass, because the packet total of a PID is known only after the first. A multiple
    // of 16 leaves the 4-bit counter as it was and needs no patch.
    for (std::size_t at = 0; at < bytes_.size(); at += kTsPacketSize) {
        const unsigned char* p = data + at;
        const unsigned pid = ((p[1] & 0x1Fu) << 8) | p[2];
        if (pid == kNullPid || payloadPackets[pid] % 16 == 0) continue;
        counters_.push_back({static_cast<std::uint32_t>(at + 3),
                             static_cast<std::uint8_t>(p[3] & 0x0F),
                             static_cast<std::uint8_t>(payloadPackets[pid] % 16)});
    }
}

void TsTemplate::render(std::int64_t index, std::string& out) const {
    out.assign(bytes_);
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    const auto modulus = static_cast<std::int64_t>(kTimestampModulus);
    // The second modulo makes negative indexes wrap: index -1 with 540000 ticks (6 s) gives 2^33 -
    // 540000, which moves timestamps back by 6 s.
    const auto shift = static_cast<std::uint64_t>(
        ((index % modulus) * static_cast<std::int64_t>(ticksPerSegment_) % modulus + modulus) %
        modulus);
    for (const Patch& patch : patches_) {
        const std::uint64_t value = (patch.base + shift) % kTimestampModulus;
        if (patch.field == Field::Timestamp) {
            writeTimestamp(data + patch.offset, value);
        } else {
            writePcrBase(data + patch.offset, value);
        }
    }
    // Sixteen turns suffice for a 4-bit counter. Index -1 gives turn 15; with base 3 and 5 packets
    // per segment that is 78, so 14, the same as 3 - 5 modulo 16.
    const auto turn = static_cast<unsigned>(((index % 16) + 16) % 16);
    for (const CounterPatch& counter : counters_) {
        unsigned char& b = data[counter.offset];
        b = static_cast<unsigned char>((b & 0xF0) |
                                       ((counter.base + turn * counter.perSegment) & 0x0F));
    }
}

std::string TsTemplate::nullPackets(std::size_t packets) {
    std::string out(packets * kTsPacketSize, static_cast<char>(0xFF));
    for (std::size_t at = 0; at < out.size(); at += kTsPacketSize) {
        out[at] = 0x47;
        out[at + 1] = 0x1F;
        out[at + 2] = static_cast<char>(0xFF);
        // Payload only, continuity counter 0.
        out[at + 3] = 0x10;
    }
    return out;
}

}  // namespace tessaly::sim
