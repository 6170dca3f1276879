// Prints one line per channel for the scripts (demo.sh, install.sh, the
// benchmarks): "TAG DEFAULT_RESOLUTION_INDEX PARTS_PER_MINUTE", in the suite's
// order; with a tag as argument only that channel's line (exit 1 for an
// unknown tag). With --titles instead: "TAG TITLE" (the title may hold blanks).

#include <cstdio>
#include <string_view>

#include "channels/all_channels.h"

namespace {

int defaultIndex(const tessaly::ChannelProfile& profile) {
    for (std::size_t i = 0; i < profile.Resolutions.size(); ++i) {
        if (profile.Resolutions[i].ResolutionText == profile.DefaultResolution) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool titles = argc > 1 && std::string_view(argv[1]) == "--titles";
    const std::string_view only = argc > 1 && !titles ? argv[1] : "";
    bool found = false;
    for (const tessaly::ChannelProfile* profile : tessaly::kAllProfiles) {
        if (!only.empty() && profile->Tag != only) continue;
        found = true;
        const auto tag = static_cast<int>(profile->Tag.size());
        if (titles) {
            std::printf("%.*s %.*s\n", tag, profile->Tag.data(),
                        static_cast<int>(profile->Title.size()), profile->Title.data());
        } else {
            std::printf("%.*s %d %d\n", tag, profile->Tag.data(), defaultIndex(*profile),
                        profile->SegmentsPerMinute);
        }
    }
    return found ? 0 : 1;
}
