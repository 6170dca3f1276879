#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "channels/all_channels.h"
#include "common/settings.h"
#include "grabber/channel_addresses.h"
#include "tests/sim/sim_fixture.h"

namespace tessaly::test {
namespace {

bool digitsOnly(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What the recorders' fixed-position stepping makes of a URL.
std::string stepFixed(const std::string& url, int prefix, int width, int tailLength) {
    const long long n = std::stoll(url.substr(prefix, width));
    return url.substr(0, prefix) + std::to_string(n + 1) + url.substr(prefix + width, tailLength);
}

TEST(SimPlaylist, AddressesAreTheRecordersBuiltInOnes) {
    RunningSim sim;
    const std::string port = ":" + std::to_string(sim->port()) + "/";
    for (const ChannelProfile* p : kAllProfiles) {
        EXPECT_EQ(replaced(sim->streamBase(p->Tag), port, ":8470/"),
                  builtInAddresses(*p).streamBase);
    }
    EXPECT_EQ(replaced(sim->probeUrl(), port, ":8470/"), builtInAddresses(kMorvProfile).probeUrl);
    auto client = sim.client();
    const auto probe = client.Get("/probe.txt");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->status, 200);
    EXPECT_FALSE(probe->body.empty());
}

// Every variant of every channel: line 7 is laid out as the channel's
// recorder reads it, stepping it gives the next entry, and the segment exists.
TEST(SimPlaylist, LineSevenFitsEachChannelsStepping) {
    RunningSim sim;
    auto client = sim.client();
    for (const ChannelProfile* p : kAllProfiles) {
        SCOPED_TRACE(std::string(p->Tag));
        const std::string base = sim->streamBase(p->Tag);
        const auto& channel = *std::find_if(sim->channels().begin(), sim->channels().end(),
                                            [&](const auto& c) { return c.tag == p->Tag; });
        const int seconds = 60 / p->SegmentsPerMinute;
        std::map<int, std::size_t> sizeByKbps;
        for (std::size_t i = 0; i < p->Resolutions.size(); ++i) {
            const Resolution& r = p->Resolutions[i];
            const int kbps = channel.variants[i].kbps;
            SCOPED_TRACE(std::string(r.PlaylistName));
            const std::int64_t edgeBefore = sim->liveEdge(p->Tag);
            const auto res = client.Get(sim.local(base + std::string(r.PlaylistName)));
            const std::int64_t edgeAfter = sim->liveEdge(p->Tag);
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            const auto l = lines(res->body);
            ASSERT_GE(l.size(), 9u);
            EXPECT_EQ(l[0], "#EXTM3U");
            EXPECT_EQ(l[5], "#EXTINF:" + std::to_string(seconds) + ".000,");
            EXPECT_EQ(std::count_if(l.begin(), l.end(),
                                    [](const std::string& s) { return s.starts_with("#EXTINF:"); }),
                      channel.windowSeconds / seconds);
            const std::string& url = l[6];
            std::int64_t number = 0;
            if (p->SegmentStepping == Stepping::FixedPosition) {
                const int prefix = PrefixLength(base);
                ASSERT_TRUE(url.starts_with(base + "segment"));
                const std::string digits = url.substr(prefix, 9);
                ASSERT_TRUE(digitsOnly(digits)) << url;
                EXPECT_NE(digits[0], '0');
                const std::string tail = url.substr(prefix + 9);
                EXPECT_LE(static_cast<int>(tail.size()), p->TailLength);
                EXPECT_TRUE(tail.ends_with(".ts?sd=10&rebase=on") ||
                            tail.ends_with(".ts?sd=10&rebase=on&"));
                if (p->Tag == "Hesk" && kbps >= 1000) {
                    EXPECT_EQ(tail.size(), 30u) << "four-digit Hesk variants use the whole tail";
                }
                EXPECT_EQ(stepFixed(url, prefix, 9, p->TailLength), l[8]);
                number = std::stoll(digits);
            } else {
                const std::string playlist(r.PlaylistName);
                const std::string segmentBase =
                    base + playlist.substr(0, playlist.size() - std::string(".m3u8").size()) +
                    "Num";
                ASSERT_TRUE(url.starts_with(segmentBase)) << url;
                const auto m = url.rfind('m');
                ASSERT_EQ(m, segmentBase.size() - 1);
                const std::string after = url.substr(m + 1);
                ASSERT_EQ(after.size(), 9u) << url;
                EXPECT_TRUE(digitsOnly(after.substr(0, 6)));
                EXPECT_EQ(after.substr(6), ".ts");
                number = std::stoll(after.substr(0, 6));
                EXPECT_EQ(segmentBase + std::to_string(number + 1) + ".ts", l[8]);
            }
            const std::int64_t window = channel.windowSeconds / seconds;
            EXPECT_TRUE(number == edgeBefore - window + 1 || number == edgeAfter - window + 1);
            EXPECT_TRUE(l.back().find(std::to_string(edgeBefore)) != std::string::npos ||
                        l.back().find(std::to_string(edgeAfter)) != std::string::npos);

            const auto head = client.Head(sim.local(url));
            ASSERT_TRUE(head);
            ASSERT_EQ(head->status, 200);
            sizeByKbps[kbps] = std::stoull(head->get_header_value("Content-Length"));
        }
        // Sizes grow with the bitrate, so resolutions can be told apart.
        std::size_t previous = 0;
        for (const auto& [kbps, size] : sizeByKbps) {
            EXPECT_GE(size, previous) << kbps;
            EXPECT_GE(size + 188, static_cast<std::size_t>(kbps) * 1000 * seconds / 8) << kbps;
            previous = size;
        }
        EXPECT_GT(sizeByKbps.rbegin()->second, sizeByKbps.begin()->second);
    }
}

TEST(SimPlaylist, WindowOptionAppliesToEveryChannel) {
    sim::SimOptions options;
    options.windowSeconds = 40;
    RunningSim sim(options);
    auto client = sim.client();
    for (const auto& c : sim->channels()) {
        const auto res = client.Get(c.path + c.variants.front().playlistFile);
        ASSERT_TRUE(res);
        const auto l = lines(res->body);
        EXPECT_EQ(std::count_if(l.begin(), l.end(),
                                [](const std::string& s) { return s.starts_with("#EXTINF:"); }),
                  40 / c.segmentSeconds)
            << c.tag;
    }
}

TEST(SimPlaylist, UnknownPathsAnswer404) {
    RunningSim sim;
    auto client = sim.client();
    for (const std::string path :
         {"/", "/morv/live/hls-de/channel-hd/stream/index_999_av-p.m3u8",
          "/morv/live/hls-de/channel-hd/stream/segment14123500_2692_av-p.ts",
          "/morv/live/hls-de/channel-hd/stream/segment141235001_999_av-p.ts",
          "/quil/live/vesto_925Num20000.ts", "/quil/live/vesto_111Num200001.ts"}) {
        const auto res = client.Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
    }
}

}  // namespace
}  // namespace tessaly::test
