#include "ports/download_policy.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Feeds a StallWatch with the policy of the programs a piece every 100 ms,
// `fastBytes` a second for `fastFor`, then `slowBytes` a second, for at most
// `lasting`; when it reported the stall, if it did.
std::optional<milliseconds> stallAfter(std::uintmax_t fastBytes, seconds fastFor,
                                       std::uintmax_t slowBytes, seconds lasting) {
    const StallWatch::TimePoint start{};
    StallWatch watch(kDownloadPolicy, start);
    for (milliseconds at{100}; at <= lasting; at += milliseconds(100)) {
        const std::uintmax_t perSecond = at <= fastFor ? fastBytes : slowBytes;
        if (watch.stalled(perSecond / 10, start + at)) return at;
    }
    return std::nullopt;
}

TEST(StallWatch, EndsATransferUnderThePaceForTheStallTime) {
    const seconds stall = std::chrono::duration_cast<seconds>(kDownloadPolicy.stallTime);
    const std::uintmax_t limit = kDownloadPolicy.stallBytesPerSecond;
    // Just over the limit goes on however long it takes.
    EXPECT_EQ(stallAfter(limit + 20, seconds(0), limit + 20, 3 * stall), std::nullopt);
    // A trickle ends after the stall time, not before.
    const auto trickle = stallAfter(12, seconds(0), 12, 3 * stall);
    ASSERT_TRUE(trickle);
    EXPECT_GE(*trickle, stall);
    EXPECT_LE(*trickle, stall + seconds(2));
    // A fast start does not buy a slow rest more than the stall time.
    const auto slowed = stallAfter(100 * limit, seconds(5), 12, 3 * stall);
    ASSERT_TRUE(slowed);
    EXPECT_GE(*slowed, seconds(5) + stall);
    EXPECT_LE(*slowed, seconds(5) + stall + seconds(2));
    // A slow stretch shorter than the stall time is forgiven.
    EXPECT_EQ(stallAfter(12, stall - seconds(5), 2 * limit, 3 * stall), std::nullopt);
}

}  // namespace
}  // namespace tessaly
