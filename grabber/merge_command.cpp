#include "grabber/merge_command.h"

namespace tessaly {

std::string mkvmergeParameters(const ChannelProfile& profile) {
    return "-o \"" + OutputFile(profile) +
           "\"  \"--forced-track\" \"0:no\" \"--forced-track\" \"1:no\" \"-a\" \"1\" \"-d\" \"0\" "
           "\"-S\" \"-T\" \"--no-global-tags\" \"--no-chapters\" \"(\" \"" +
           MergedFile(profile) + "\" \")\" \"--track-order\" \"0:0,0:1\"";
}

}  // namespace tessaly
