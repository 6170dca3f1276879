#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grabber/channel_addresses.h"
#include "grabber/profiles/all_profiles.h"
#include "grabber/segment_urls.h"

namespace tessaly {
namespace {

using Rows = std::vector<std::pair<std::string_view, std::string_view>>;

// Each channel's boxes offer these resolutions in this order, and each fetches
// its own variant: a swapped playlist name records the wrong quality.
TEST(ChannelProfiles, ResolutionsFetchTheirOwnPlaylist) {
    const std::pair<const ChannelProfile*, Rows> channels[] = {
        {&kMorvProfile,
         {{"320x180", "index_184_av-b.m3u8?sd=10&rebase=on"},
          {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
          {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
          {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
          {"960x540 (kleinere Qualität)", "index_1992_av-p.m3u8?sd=10&rebase=on"},
          {"960x540 (größere Qualität)", "index_2692_av-p.m3u8?sd=10&rebase=on"}}},
        {&kHeskProfile,
         {{"240x136", "index_124_av-p.m3u8?sd=10&rebase=on"},
          {"320x176 (kleinere Qualität)", "index_189_av-p.m3u8?sd=10&rebase=on"},
          {"320x176 (größere Qualität)", "index_242_av-p.m3u8?sd=10&rebase=on"},
          {"480x272", "index_436_av-p.m3u8?sd=10&rebase=on"},
          {"640x360", "index_710_av-p.m3u8?sd=10&rebase=on"},
          {"852x480 (kleinere Qualität)", "index_1056_av-p.m3u8?sd=10&rebase=on"},
          {"852x480 (größere Qualität)", "index_1456_av-p.m3u8?sd=10&rebase=on"}}},
        {&kYornProfile,
         {{"320x180", "index_300_av-p.m3u8?sd=10&rebase=on"},
          {"512x288", "index_500_av-p.m3u8?sd=10&rebase=on"},
          {"640x360", "index_800_av-p.m3u8?sd=10&rebase=on"},
          {"960x540", "index_1800_av-p.m3u8?sd=10&rebase=on"},
          {"1280x720", "index_2500_av-p.m3u8?sd=10&rebase=on"}}},
        {&kTobuProfile,
         {{"320x180", "index_184_av-p.m3u8?sd=10&rebase=on"},
          {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
          {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
          {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
          {"960x540", "index_1992_av-p.m3u8?sd=10&rebase=on"},
          {"1280x720", "index_3776_av-b.m3u8?sd=10&rebase=on"}}},
        {&kPellProfile,
         {{"320x180", "index_184_av-p.m3u8?sd=10&rebase=on"},
          {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
          {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
          {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
          {"960x540", "index_1992_av-p.m3u8?sd=10&rebase=on"},
          {"1280x720", "index_3776_av-p.m3u8?sd=10&rebase=on"}}},
        {&kQuilProfile,
         {{"416x234", "vesto_150.m3u8"},
          {"480x270", "vesto_315.m3u8"},
          {"640x360 (kleinere Qualität)", "vesto_540.m3u8"},
          {"640x360 (größere Qualität)", "vesto_925.m3u8"}}},
    };
    ASSERT_EQ(std::size(channels), kAllProfiles.size());
    for (const auto& [profile, rows] : channels) {
        SCOPED_TRACE(std::string(profile->Tag));
        Rows actual;
        for (const Resolution& r : profile->Resolutions) {
            actual.emplace_back(r.ResolutionText, r.PlaylistName);
        }
        EXPECT_EQ(actual, rows);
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
