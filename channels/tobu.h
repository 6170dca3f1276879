/*
 * Defines the Tobu channel as the shared fixed-position profile with a shorter pause and without
 * completion of typed minutes.
 */
#pragma once

#include <array>

#include "channels/fixed_position.h"

namespace tessaly {

inline constexpr std::array<Resolution, 6> kTobuResolutions{{
    {"320x180", "index_184_av-p.m3u8?sd=10&rebase=on"},
    {"480x270", "index_320_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_608_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_1216_av-p.m3u8?sd=10&rebase=on"},
    {"960x540", "index_1992_av-p.m3u8?sd=10&rebase=on"},
    {"1280x720", "index_3776_av-b.m3u8?sd=10&rebase=on"},
}};

inline constexpr ChannelProfile kTobuProfile = [] {
    ChannelProfile p = kFixedPositionCommon;
    p.Tag = "Tobu";
    p.Title = "Tobu Tessaly";
    p.Resolutions = kTobuResolutions;
    p.DefaultResolution = "960x540";
    p.PauseSeconds = 60;
    p.MergeScript = "MergeTobu.cmd";
    p.MtlCompletes = false;
    // Entry 4 is 960x540, the DefaultResolution, and not the last one: 1280x720 follows as entry
    // 5. Keep this index in step with the table.
    p.PlanResInitialIndex = 4;
    p.StreamPath = "tobu/live/hls-de/channel/stream/";
    return p;
}();

}  // namespace tessaly
