/*
 * Defines the Hesk channel as the shared fixed-position profile with its own resolution table,
 * texts and tail length.
 */
#pragma once

#include <array>

#include "channels/fixed_position.h"

namespace tessaly {

inline constexpr std::array<Resolution, 7> kHeskResolutions{{
    {"240x136", "index_124_av-p.m3u8?sd=10&rebase=on"},
    {"320x176 (kleinere Qualität)", "index_189_av-p.m3u8?sd=10&rebase=on"},
    {"320x176 (größere Qualität)", "index_242_av-p.m3u8?sd=10&rebase=on"},
    {"480x272", "index_436_av-p.m3u8?sd=10&rebase=on"},
    {"640x360", "index_710_av-p.m3u8?sd=10&rebase=on"},
    {"852x480 (kleinere Qualität)", "index_1056_av-p.m3u8?sd=10&rebase=on"},
    {"852x480 (größere Qualität)", "index_1456_av-p.m3u8?sd=10&rebase=on"},
}};

// The lambda copies the common profile and changes it at compile time. Both initial indexes stay
// -1, so the boxes show DefaultResolution as text; it must equal a ResolutionText exactly, here
// entry 6.
inline constexpr ChannelProfile kHeskProfile = [] {
    ChannelProfile p = kFixedPositionCommon;
    p.Tag = "Hesk";
    p.Title = "Hesk Tessaly";
    p.Resolutions = kHeskResolutions;
    p.DefaultResolution = "852x480 (größere Qualität)";
    p.TailLength = 30;
    p.MergeScript = "Merge.cmd";
    p.StreamPath = "hesk/live/hls/channel/";
    return p;
}();

}  // namespace tessaly
