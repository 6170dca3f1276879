/*
 * Defines the Yorn channel as the shared fixed-position profile with stricter minutes input and no
 * added colon in times.
 */
#pragma once

#include <array>

#include "channels/fixed_position.h"

namespace tessaly {

inline constexpr std::array<Resolution, 5> kYornResolutions{{
    {"320x180", "index_300_av-p.m3u8?sd=10&rebase=on"},
    {"512x288", "index_500_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_800_av-p.m3u8?sd=10&rebase=on"},
    {"960x540", "index_1800_av-p.m3u8?sd=10&rebase=on"},
    {"1280x720", "index_2500_av-p.m3u8?sd=10&rebase=on"},
}};

inline constexpr ChannelProfile kYornProfile = [] {
    ChannelProfile p = kFixedPositionCommon;
    p.Tag = "Yorn";
    p.Title = "Yorn Tessaly";
    p.Resolutions = kYornResolutions;
    p.DefaultResolution = "960x540";
    // Both initial indexes stay at the common -1, so the boxes take their text from
    // DefaultResolution, which matches entry 3.
    p.MergeScript = "MergeYorn.cmd";
    p.RejectsNonNumber = true;
    p.TimeAddsColon = false;
    p.StreamPath = "yorn/live/hls/stream-de/";
    return p;
}();

}  // namespace tessaly
