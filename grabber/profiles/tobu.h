/*
 * Constant data for the Tobu channel: its table of resolutions and the profile that points to it.
 */
#pragma once

#include <array>

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

namespace tessaly {

// Counted from zero, "960x540" is entry 4, the value PlanResInitialIndex holds; a new entry placed
// above it would shift that.
inline constexpr std::array<Resolution, 6> kTobuResolutions{{
    {"320x180", "index_184_av-p.m3u8?sd=10&rebase=on"},
    {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
    {"960x540", "index_1992_av-p.m3u8?sd=10&rebase=on"},
    {"1280x720", "index_3776_av-b.m3u8?sd=10&rebase=on"},
}};

// MtlCompletes is false here, so MainWindow takes the completer off the mtl box and typed text
// stays as entered. Being inline, the profile is one object for the whole program, with one
// address for kAllProfiles to hold.
inline constexpr ChannelProfile kTobuProfile{
    .Tag = "Tobu",
    .Title = "Tobu Tessaly",
    .Resolutions = kTobuResolutions,
    .DefaultResolution = "960x540",
    .stepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 29,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 60,
    .MergeScript = "MergeTobu.cmd",
    .Instructions = instructions::kTwoMinutes,
    .MtlCompletes = false,
    .RejectsNonNumber = false,
    .SmGeometry = {712, 100, 41, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = 4,
    .TimeAddsColon = true,
    .PlanTooltips = false,
};

}  // namespace tessaly
