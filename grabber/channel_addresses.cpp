#include "grabber/channel_addresses.h"

#include <string>

#include "grabber/segment_urls.h"

namespace tessaly {

StreamSettings channelAddresses(const ChannelProfile& profile, std::string_view root) {
    StreamSettings s;
    s.streamBase = std::string(root) + std::string(profile.StreamPath);
    if (profile.SegmentStepping == Stepping::CounterSuffix) {
        for (const Resolution& r : profile.Resolutions) {
            if (r.ResolutionText == profile.DefaultResolution) {
                s.segmentBase = variantSegmentBase(s.streamBase, r.PlaylistName);
            }
        }
    }
    s.probeUrl = std::string(root) + "probe.txt";
    return s;
}

StreamSettings builtInAddresses(const ChannelProfile& profile) {
    return channelAddresses(profile, simulatorRoot());
}

}  // namespace tessaly
