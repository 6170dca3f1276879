#include "tools/channel_sim/grabber_settings.h"

#include "channels/all_channels.h"
#include "common/ini_file.h"
#include "common/settings.h"
#include "grabber/channel_addresses.h"

namespace tessaly::sim {

void writeGrabberSettings(const ChannelSimulator& simulator, const std::filesystem::path& file) {
    IniFile settings(file);
    for (const ChannelProfile* profile : kAllProfiles) {
        const StreamSettings addresses = channelAddresses(*profile, simulator.rootUrl());
        settings.writeString(profile->Tag, "StreamBase", addresses.streamBase);
        if (profile->SegmentStepping == Stepping::CounterSuffix) {
            settings.writeString(profile->Tag, "SegmentBase", addresses.segmentBase);
        }
    }
    settings.writeString(kGeneralSection, "ProbeUrl", simulator.probeUrl());
}

}  // namespace tessaly::sim
