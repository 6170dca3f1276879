#pragma once

#include <string>

#include "channels/channel_profile.h"

namespace tessaly {

// The parameter text for mkvmerge that wraps MergedFile into OutputFile.
[[nodiscard]] std::string mkvmergeParameters(const ChannelProfile& profile);

}  // namespace tessaly
