#pragma once

#include "channels/channel_profile.h"

namespace tessaly {

// What the five fixed-position channels share. Each of their profiles starts
// from it and sets only what is its own.
inline constexpr ChannelProfile kFixedPositionCommon{
    // Set by each channel.
    .Tag = {},
    .Title = {},
    .Resolutions = {},
    .DefaultResolution = {},
    .SegmentStepping = Stepping::FixedPosition,
    .SegmentLine = 7,
    .NumberWidth = 9,
    .TailLength = 29,
    .NumberMarker = '\0',
    .PartsPerLeg = 0,
    .SegmentsPerMinute = 6,
    .PauseSeconds = 900,
    .MergeScript = {},
    .MtlCompletes = true,
    .RejectsNonNumber = false,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = -1,
    .TimeAddsColon = true,
    .StreamPath = {},
};

}  // namespace tessaly
