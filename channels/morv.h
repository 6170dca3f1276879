/*
 * Defines the Morv channel as the shared fixed-position profile with its own resolution table,
 * texts and planner preselection.
 */
#pragma once

#include <array>

#include "channels/fixed_position.h"

namespace tessaly {

inline constexpr std::array<Resolution, 6> kMorvResolutions{{
    {"320x180", "index_184_av-b.m3u8?sd=10&rebase=on"},
    {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
    {"960x540 (kleinere Qualität)", "index_1992_av-p.m3u8?sd=10&rebase=on"},
    {"960x540 (größere Qualität)", "index_2692_av-p.m3u8?sd=10&rebase=on"},
}};

inline constexpr ChannelProfile kMorvProfile = [] {
    ChannelProfile p = kFixedPositionCommon;
    p.Tag = "Morv";
    p.Title = "Morv Tessaly";
    p.Resolutions = kMorvResolutions;
    p.DefaultResolution = "960x540 (größere Qualität)";
    p.MergeScript = "MergeMorv.cmd";
    // Counted from 0, entry 5 is the larger 960x540, the same as DefaultResolution. Reordering or
    // extending the table means checking this index too, since nothing ties the two together.
    p.PlanResInitialIndex = 5;
    p.StreamPath = "morv/live/hls-de/channel-hd/stream/";
    return p;
}();

}  // namespace tessaly
