#include <gtest/gtest.h>

#include <string>

#include "grabber/channel_addresses.h"
#include "grabber/profiles/all_profiles.h"

namespace tessaly {
namespace {

TEST(ChannelProfiles, ValuesOfAllSixChannels) {
    const struct {
        const char* tag;
        const char* title;
        Stepping stepping;
        int resolutions;
        const char* defaultResolution;
        int segmentsPerMinute;
        int pauseSeconds;
        int tailLength;
        const char* mergeScript;
        int prefixLength;  // of the default StreamBase; 0 for counter-suffix
        bool mtlCompletes;
        bool rejectsNonNumber;
        bool memoWraps;
        int resInitialIndex;
        std::size_t instructionLines;
    } expected[] = {
        {"Morv", "Morv Tessaly", Stepping::FixedPosition, 6, "960x540 (größere Qualität)", 6, 900,
         29, "MergeMorv.cmd", 64, true, false, true, -1, 13},
        {"Hesk", "Hesk Tessaly", Stepping::FixedPosition, 7, "852x480 (größere Qualität)", 6, 900,
         30, "Merge.cmd", 51, true, false, true, -1, 13},
        {"Pell", "Pell Tessaly", Stepping::FixedPosition, 6, "960x540", 6, 180, 29, "MergePell.cmd",
         57, true, true, true, -1, 15},
        {"Tobu", "Tobu Tessaly", Stepping::FixedPosition, 6, "960x540", 6, 60, 29, "MergeTobu.cmd",
         61, false, false, true, -1, 13},
        {"Yorn", "Yorn Tessaly", Stepping::FixedPosition, 5, "960x540", 6, 900, 29, "MergeYorn.cmd",
         53, true, true, true, -1, 15},
        {"Quil", "Quil Tessaly", Stepping::CounterSuffix, 4, "640x360 (größere Qualität)", 15, 15,
         0, "MergeQuil.cmd", 0, false, false, false, 3, 12},
    };
    ASSERT_EQ(std::size(expected), kAllProfiles.size());
    for (std::size_t i = 0; i < kAllProfiles.size(); ++i) {
        const ChannelProfile& p = *kAllProfiles[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.tag);
        EXPECT_EQ(p.Tag, e.tag);
        EXPECT_EQ(p.Title, e.title);
        EXPECT_EQ(p.stepping, e.stepping);
        EXPECT_EQ(p.Resolutions.size(), static_cast<std::size_t>(e.resolutions));
        EXPECT_EQ(p.DefaultResolution, e.defaultResolution);
        EXPECT_EQ(p.SegmentLine, 7);
        EXPECT_EQ(p.SegmentsPerMinute, e.segmentsPerMinute);
        EXPECT_EQ(p.PauseSeconds, e.pauseSeconds);
        EXPECT_EQ(p.MergeScript, e.mergeScript);
        EXPECT_EQ(p.MtlCompletes, e.mtlCompletes);
        EXPECT_EQ(p.RejectsNonNumber, e.rejectsNonNumber);
        EXPECT_EQ(p.MemoWraps, e.memoWraps);
        EXPECT_EQ(p.ResInitialIndex, e.resInitialIndex);
        EXPECT_EQ(p.Instructions.size(), e.instructionLines);
        const std::string tag(e.tag);
        EXPECT_EQ(PlaylistFile(p), "Linklist" + tag + ".m3u8");
        EXPECT_EQ(PartsFolder(p), "Einzelteile" + tag + "/");
        EXPECT_EQ(ClearScript(p), "Ordner löschen" + tag + ".cmd");
        EXPECT_EQ(MergedFile(p), "Ausgabe" + tag + ".ts");
        EXPECT_EQ(OutputFile(p), "Ausgabe" + tag + ".mkv");
        bool defaultListed = false;
        for (const Resolution& r : p.Resolutions)
            defaultListed |= r.ResolutionText == p.DefaultResolution;
        EXPECT_TRUE(defaultListed);
        if (p.stepping == Stepping::FixedPosition) {
            EXPECT_EQ(p.NumberWidth, 9);
            EXPECT_EQ(p.TailLength, e.tailLength);
            EXPECT_EQ(PrefixLength(builtInAddresses(p).streamBase), e.prefixLength);
            for (const Resolution& r : p.Resolutions) {
                EXPECT_TRUE(std::string_view(r.PlaylistName).ends_with(".m3u8?sd=10&rebase=on"));
            }
        } else {
            EXPECT_EQ(p.NumberWidth, 6);
            EXPECT_EQ(p.NumberMarker, 'm');
            EXPECT_EQ(p.PartsPerLeg, 5);
            EXPECT_TRUE(builtInAddresses(p).segmentBase.ends_with("/vesto_925Num"));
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
