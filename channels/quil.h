/*
 * Defines the Quil channel, which steps its segments by counter suffix and therefore sets every
 * field itself instead of starting from the fixed-position profile.
 */
#pragma once

#include <array>

#include "channels/channel_profile.h"

namespace tessaly {

inline constexpr std::array<Resolution, 4> kQuilResolutions{{
    {"416x234", "vesto_150.m3u8"},
    {"480x270", "vesto_315.m3u8"},
    {"640x360 (kleinere Qualität)", "vesto_540.m3u8"},
    {"640x360 (größere Qualität)", "vesto_925.m3u8"},
}};

inline constexpr ChannelProfile kQuilProfile{
    .Tag = "Quil",
    .Title = "Quil Tessaly",
    .Resolutions = kQuilResolutions,
    .DefaultResolution = "640x360 (größere Qualität)",
    .SegmentStepping = Stepping::CounterSuffix,
    .SegmentLine = 7,
    .NumberWidth = 6,
    .TailLength = 0,
    .NumberMarker = 'm',
    .PartsPerLeg = 5,
    .SegmentsPerMinute = 15,
    .PauseSeconds = 15,
    .MergeScript = "MergeQuil.cmd",
    .MtlCompletes = false,
    .RejectsNonNumber = false,
    .ResInitialIndex = 3,
    .PlanResInitialIndex = 3,
    .TimeAddsColon = true,
    .StreamPath = "quil/live/",
};

}  // namespace tessaly
