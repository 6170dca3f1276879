/*
 * Constant data for the Yorn channel: five resolutions and the profile that uses them.
 */
#pragma once

#include <array>

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

namespace tessaly {

// The playlist names are stored whole, and their numbers do not follow from the labels, so a new
// entry needs both texts.
inline constexpr std::array<Resolution, 5> kYornResolutions{{
    {"320x180", "index_300_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_500_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_800_av-p.m3u8?sd=10&rebase=on"},
    {"960x540", "index_1800_av-p.m3u8?sd=10&rebase=on"},
    {"1280x720", "index_2500_av-p.m3u8?sd=10&rebase=on"},
}};

// Both initial indexes are -1, which is no position in the table, so reordering it does not affect
// them. DefaultResolution is matched to the table by its text "960x540" and has to be spelled as
// it is there.
inline constexpr ChannelProfile kYornProfile{
    .Tag = "Yorn",
    .Title = "Yorn Tessaly",
    .Resolutions = kYornResolutions,
    .DefaultResolution = "960x540",
    .stepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 29,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 900,
    .MergeScript = "MergeYorn.cmd",
    .Instructions = instructions::kFiveMinutes,
    .MtlCompletes = true,
    .RejectsNonNumber = true,
    .SmGeometry = {688, 100, 85, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = -1,
    .TimeAddsColon = false,
    .PlanTooltips = true,
};

}  // namespace tessaly
