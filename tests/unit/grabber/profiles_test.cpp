#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>

#include "channels/all_channels.h"
#include "grabber/channel_addresses.h"
#include "grabber/segment_urls.h"

namespace tessaly {
namespace {

// The bitrate a variant playlist names: the number after its first "_"
// ("index_2692_av-p.m3u8", "vesto_925.m3u8").
int bitrateOf(std::string_view playlist) {
    const auto underscore = playlist.find('_');
    int kbps = 0;
    std::from_chars(playlist.data() + underscore + 1, playlist.data() + playlist.size(), kbps);
    return kbps;
}

// Each channel's boxes offer its resolutions from the smallest quality up, and
// each fetches its own variant: a swapped playlist name records the wrong
// quality, and breaks the order.
TEST(ChannelProfiles, ResolutionsFetchTheirOwnPlaylistInRisingQuality) {
    for (const ChannelProfile* p : kAllProfiles) {
        SCOPED_TRACE(std::string(p->Tag));
        ASSERT_GE(p->Resolutions.size(), 4u);
        for (std::size_t i = 1; i < p->Resolutions.size(); ++i) {
            const Resolution& lower = p->Resolutions[i - 1];
            const Resolution& higher = p->Resolutions[i];
            EXPECT_LT(bitrateOf(lower.PlaylistName), bitrateOf(higher.PlaylistName))
                << lower.ResolutionText << " before " << higher.ResolutionText;
            EXPECT_LE(std::stoi(std::string(lower.ResolutionText)),
                      std::stoi(std::string(higher.ResolutionText)))
                << "widths rise";
        }
    }
}

TEST(ChannelProfiles, EveryChannelIsConsistent) {
    for (const ChannelProfile* p : kAllProfiles) {
        SCOPED_TRACE(std::string(p->Tag));
        bool defaultListed = false;
        for (const Resolution& r : p->Resolutions) {
            defaultListed |= r.ResolutionText == p->DefaultResolution;
        }
        EXPECT_TRUE(defaultListed) << "the default resolution is one of the channel's";
        const int count = static_cast<int>(p->Resolutions.size());
        EXPECT_LT(p->ResInitialIndex, count);
        EXPECT_LT(p->PlanResInitialIndex, count);
        EXPECT_GT(p->SegmentsPerMinute, 0);
        EXPECT_GT(p->PauseSeconds, 0);
        if (p->SegmentStepping == Stepping::CounterSuffix) {
            EXPECT_GT(p->PartsPerLeg, 0);
            // The default segment base is that of the default variant.
            const Resolution* variant = nullptr;
            for (const Resolution& r : p->Resolutions) {
                if (r.ResolutionText == p->DefaultResolution) variant = &r;
            }
            ASSERT_NE(variant, nullptr);
            const std::string base = builtInAddresses(*p).segmentBase;
            EXPECT_EQ(variantSegmentBase(base, variant->PlaylistName), base);
        }
    }
}

// The build names the channel programs in one list of its own.
TEST(ChannelProfiles, BuildListNamesTheSameChannels) {
    std::string tags;
    for (const ChannelProfile* p : kAllProfiles) {
        tags += (tags.empty() ? "" : ",") + std::string(p->Tag);
    }
    EXPECT_EQ(tags, TESSALY_CHANNELS);
}

}  // namespace
}  // namespace tessaly
