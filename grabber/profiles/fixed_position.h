#pragma once

#include "grabber/channel_profile.h"
#include "grabber/profiles/instructions.h"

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
    .Instructions = {},
    .MtlCompletes = true,
    .RejectsNonNumber = false,
    .SmGeometry = {712, 100, 41, 25},
    .MemoWraps = true,
    .TthCaption = instructions::kTthLong,
    .ResInitialIndex = -1,
    .PlanResInitialIndex = -1,
    .TimeAddsColon = true,
    .PlanTooltips = false,
    .Server = {},
};

// The window of the two channels whose minutes must be a whole number.
inline constexpr Rect kWideSmGeometry{688, 100, 85, 25};

}  // namespace tessaly
