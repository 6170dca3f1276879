#include "tools/channel_sim/recorder_settings.h"

#include "common/ini_file.h"
#include "common/settings.h"
#include "grabber/profiles/all_profiles.h"

namespace tessaly::sim {

void writeRecorderSettings(const ChannelSimulator& simulator, const std::filesystem::path& file) {
    IniFile settings(file);
    for (const ChannelProfile* profile : kAllProfiles) {
        const std::string base = simulator.streamBase(profile->Tag);
        settings.writeString(profile->Tag, "StreamBase", base);
        if (profile->stepping == Stepping::CounterSuffix) {
            settings.writeString(profile->Tag, "SegmentBase", base + "vesto_925Num");
        }
    }
    settings.writeString(kGeneralSection, "ProbeUrl", simulator.probeUrl());
}

}  // namespace tessaly::sim
