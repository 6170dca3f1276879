#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channel_profile.h"

namespace tessaly::sim {

// One variant (resolution) of a simulated channel.
struct SimVariant {
    std::string playlistFile;  // path element of the playlist, e.g. "index_2692_av-p.m3u8"
    // Fixed-position: "segment" + number + segmentSuffix ("_2692_av-p.ts"), then
    // "?" + query. Counter-suffix: segmentSuffix is the part in front of the
    // number ("vesto_925Num"), and ".ts" follows the number.
    std::string segmentSuffix;
    std::string query;  // without "?"; empty for counter-suffix
    int kbps = 0;       // the bitrate in the playlist name
};

// A channel as the simulator serves it, laid out as its profile's server.
struct SimChannel {
    const ChannelProfile* profile = nullptr;
    std::string tag;
    std::string path;  // stream path, "/" first and last: "/morv/live/hls-de/channel-hd/stream/"
    int segmentSeconds = 10;
    int windowSeconds = 0;
    std::int64_t firstNumber = 0;  // oldest segment of the window when the simulator starts
    std::vector<SimVariant> variants;

    [[nodiscard]] bool counterSuffix() const {
        return profile->SegmentStepping == Stepping::CounterSuffix;
    }
    [[nodiscard]] std::int64_t windowSegments() const;
};

// All six channels in the suite's order, each with its own time-shift window
// unless `windowSeconds` is given. Throws std::logic_error when a
// segment URL would not fit the channel's profile (tail longer than
// TailLength).
[[nodiscard]] std::vector<SimChannel> makeChannels(std::optional<int> windowSeconds);

// Segment name relative to the stream base, with its query:
// "segment141235001_2692_av-p.ts?sd=10&rebase=on" or "vesto_925Num200001.ts".
[[nodiscard]] std::string segmentName(const SimChannel& channel, const SimVariant& variant,
                                      std::int64_t number);

// The characters after the sequence number of a fixed-position segment URL.
[[nodiscard]] std::string segmentTail(const SimVariant& variant);

struct SegmentRef {
    const SimVariant* variant = nullptr;
    std::int64_t number = 0;
};

// `rest` is the request path after the channel's path, without the query.
[[nodiscard]] std::optional<SegmentRef> parseSegmentPath(const SimChannel& channel,
                                                         std::string_view rest);
[[nodiscard]] const SimVariant* findPlaylist(const SimChannel& channel, std::string_view rest);

// HLS media playlist with segments oldest..edge; line 7 is the absolute URL
// of `oldest`. `streamBase` is the absolute URL of the channel's path.
[[nodiscard]] std::string playlistText(const SimChannel& channel, const SimVariant& variant,
                                       std::string_view streamBase, std::int64_t oldest,
                                       std::int64_t edge,
                                       std::chrono::system_clock::time_point oldestStart);

}  // namespace tessaly::sim
