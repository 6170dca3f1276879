#pragma once

#include <chrono>
#include <cstdint>

namespace tessaly {

// When a download gives up and how much it may bring, the same for every
// downloader: a transfer that passes a bound ends as "not available".
struct DownloadPolicy {
    using Duration = std::chrono::milliseconds;

    // Until the server has accepted the connection.
    Duration connectTimeout{10'000};
    // A segment holds a few seconds of video, a few MB: a server that sends
    // under `stallBytesPerSecond` for `stallTime` will not deliver it in any
    // useful time, and waiting on it holds up the whole recording.
    std::uint32_t stallBytesPerSecond = 1024;
    Duration stallTime{30'000};
    // A server that trickles just above the stall limit still ends: a
    // segment that takes two minutes has left the shortest time-shift window
    // of the channels (two minutes) before it is stored.
    Duration totalTimeout{120'000};

    // A live playlist of a few hours' window is some hundred kilobytes, the
    // probe file a few bytes; ten seconds of video are a few MB (of 4K video
    // at 25 Mbit/s about 31 MB). A hostile or broken server must not make the
    // recorder store or load gigabytes.
    std::uintmax_t maxPlaylistBytes = 4 * 1024 * 1024;
    std::uintmax_t maxSegmentBytes = 64 * 1024 * 1024;
};

// The policy of the programs; tests shorten its times.
inline constexpr DownloadPolicy kDownloadPolicy{};

// The stall bound for a downloader that cannot watch a transfer's pace
// itself: fed with every piece of the body as it arrives, it tells when the
// pace, measured over each second, has stayed under the stall limit for the
// stall time. Silence is not its business: no piece, no call.
class StallWatch {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    StallWatch(const DownloadPolicy& policy, TimePoint start)
        : policy_(policy), secondStart_(start) {}

    // Counts `bytes` arrived at `now`; true once the transfer has stalled.
    [[nodiscard]] bool stalled(std::uintmax_t bytes, TimePoint now) {
        bytes_ += bytes;
        const auto elapsed = now - secondStart_;
        if (elapsed >= std::chrono::seconds(1)) {
            const double perSecond =
                static_cast<double>(bytes_) / std::chrono::duration<double>(elapsed).count();
            if (perSecond >= policy_.stallBytesPerSecond) {
                slow_ = false;
            } else if (!slow_) {
                slow_ = true;
                slowSince_ = secondStart_;
            }
            secondStart_ = now;
            bytes_ = 0;
        }
        return slow_ && now - slowSince_ >= policy_.stallTime;
    }

private:
    const DownloadPolicy& policy_;
    TimePoint secondStart_;
    std::uintmax_t bytes_ = 0;
    bool slow_ = false;  // under the pace since slowSince_
    TimePoint slowSince_{};
};

}  // namespace tessaly
