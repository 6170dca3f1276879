/*
 * Constant data for the Pell channel: its table of resolutions and the profile built on it.
 */
#pragma once

#include <array>

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

namespace tessaly {

// Labels are unique within the table, which a choice by label such as DefaultResolution depends
// on.
inline constexpr std::array<Resolution, 6> kPellResolutions{{
    {"320x180", "index_184_av-p.m3u8?sd=10&rebase=on"},
    {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
    {"960x540", "index_1992_av-p.m3u8?sd=10&rebase=on"},
    {"1280x720", "index_3776_av-p.m3u8?sd=10&rebase=on"},
}};

// PlanResInitialIndex 4 is the fifth entry, "960x540", the same one DefaultResolution names; keep
// the two in step when the table changes. The designators must follow the member order of
// ChannelProfile, or C++ rejects the initializer.
inline constexpr ChannelProfile kPellProfile{
    .Tag = "Pell",
    .Title = "Pell Tessaly",
    .Resolutions = kPellResolutions,
    .DefaultResolution = "960x540",
    .stepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 29,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 180,
    .MergeScript = "MergePell.cmd",
    .Instructions = instructions::kFiveMinutes,
    .MtlCompletes = true,
    .RejectsNonNumber = true,
    .SmGeometry = {688, 100, 85, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = 4,
    .TimeAddsColon = false,
    .PlanTooltips = true,
};

}  // namespace tessaly
