#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "channels/all_channels.h"

namespace tessaly::sim {

// How a channel's own server keeps its stream, as the simulator plays it.
struct ChannelServer {
    std::string_view tag;
    // How far back the playlist reaches.
    int timeShiftSeconds = 0;
    // A segment number of the simulated channel's start; chosen so the number
    // keeps its width for days.
    std::int64_t firstSegmentNumber = 0;
    // Appended to each segment's query ("&" for one channel, which so fills
    // the longer tail its profile keeps).
    std::string_view queryExtra = {};
};

inline constexpr std::array<ChannelServer, 6> kChannelServers{{
    {.tag = "Morv", .timeShiftSeconds = 1800, .firstSegmentNumber = 141235001},
    {.tag = "Hesk", .timeShiftSeconds = 1800, .firstSegmentNumber = 152080001, .queryExtra = "&"},
    {.tag = "Yorn", .timeShiftSeconds = 300, .firstSegmentNumber = 163210001},
    {.tag = "Tobu", .timeShiftSeconds = 120, .firstSegmentNumber = 174500001},
    {.tag = "Pell", .timeShiftSeconds = 300, .firstSegmentNumber = 185600001},
    {.tag = "Quil", .timeShiftSeconds = 120, .firstSegmentNumber = 200001},
}};

// The server of the channel `profile`; a channel without one does not build.
[[nodiscard]] constexpr const ChannelServer& channelServer(const ChannelProfile& profile) {
    for (const ChannelServer& server : kChannelServers) {
        if (server.tag == profile.Tag) return server;
    }
    throw "a channel without its server's entry";
}
static_assert(std::ranges::all_of(kAllProfiles, [](const ChannelProfile* p) {
    return channelServer(*p).tag == p->Tag;
}));

}  // namespace tessaly::sim
