/*
 * Constant data for the Morv channel: a table of resolutions and the profile that refers to it,
 * both fixed at compile time.
 */
#pragma once

#include <array>

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

namespace tessaly {

// The position of an entry matters as well as its label, because PlanResInitialIndex below is a
// zero-based index into this order.
inline constexpr std::array<Resolution, 6> kMorvResolutions{{
    {"320x180", "index_184_av-b.m3u8?sd=10&rebase=on"},
    {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
    {"960x540 (kleinere Qualität)", "index_1992_av-p.m3u8?sd=10&rebase=on"},
    {"960x540 (größere Qualität)", "index_2692_av-p.m3u8?sd=10&rebase=on"},
}};

// Index 5 and DefaultResolution both mean the sixth entry, "960x540 (größere Qualität)". Inserting
// or moving a resolution before it calls for a new index, while renaming it calls for a new
// default text.
inline constexpr ChannelProfile kMorvProfile{
    .Tag = "Morv",
    .Title = "Morv Tessaly",
    .Resolutions = kMorvResolutions,
    .DefaultResolution = "960x540 (größere Qualität)",
    .stepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 29,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 900,
    .MergeScript = "MergeMorv.cmd",
    .Instructions = instructions::kThirtyMinutes,
    .MtlCompletes = true,
    .RejectsNonNumber = false,
    .SmGeometry = {712, 100, 41, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = 5,
    .TimeAddsColon = true,
    .PlanTooltips = false,
};

}  // namespace tessaly
