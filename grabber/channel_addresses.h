#pragma once

#include <string_view>

#include "channels/channel_profile.h"
#include "common/settings.h"

namespace tessaly {

// The channel's addresses on a server at `root` ("http://host:port/") that
// lays out its streams as the channel's own server does, as the local
// channel simulator does: StreamBase is `root` + the profile's StreamPath;
// the counter-suffix channel's SegmentBase is that of its default
// resolution; the probe is `root` + "probe.txt".
[[nodiscard]] StreamSettings channelAddresses(const ChannelProfile& profile, std::string_view root);

// The addresses a recorder uses where "Einstellungen.ini" names none: the
// local channel simulator at its default port.
[[nodiscard]] StreamSettings builtInAddresses(const ChannelProfile& profile);

}  // namespace tessaly
