/*
 * Constant data for the Hesk channel: its resolutions with their playlist names, and the settings
 * that the windows and the recording take from its profile.
 */
#pragma once

#include <array>

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

namespace tessaly {

// The array size is written out, so it must change together with the entries; a size too large
// would add empty ones. The additions in brackets keep the two 320x176 and the two 852x480 labels
// apart.
inline constexpr std::array<Resolution, 7> kHeskResolutions{{
    {"240x136", "index_124_av-p.m3u8?sd=10&rebase=on"},
    {"320x176 (kleinere Qualität)", "index_189_av-p.m3u8?sd=10&rebase=on"},
    {"320x176 (größere Qualität)", "index_242_av-p.m3u8?sd=10&rebase=on"},
    {"480x272", "index_436_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_710_av-p.m3u8?sd=10&rebase=on"},
    {"852x480 (kleinere Qualität)", "index_1056_av-p.m3u8?sd=10&rebase=on"},
    {"852x480 (größere Qualität)", "index_1456_av-p.m3u8?sd=10&rebase=on"},
}};

// DefaultResolution repeats a label of the table, here the last one, so renaming that entry means
// changing both.
inline constexpr ChannelProfile kHeskProfile{
    .Tag = "Hesk",
    .Title = "Hesk Tessaly",
    .Resolutions = kHeskResolutions,
    .DefaultResolution = "852x480 (größere Qualität)",
    .stepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 30,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 900,
    .MergeScript = "Merge.cmd",
    .Instructions = instructions::kThirtyMinutes,
    .MtlCompletes = true,
    .RejectsNonNumber = false,
    .SmGeometry = {712, 100, 41, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = -1,
    .TimeAddsColon = true,
    .PlanTooltips = false,
};

}  // namespace tessaly
