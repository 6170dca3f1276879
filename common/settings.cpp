#include "common/settings.h"

#include <charconv>
#include <utility>

#include "common/ini_file.h"

namespace tessaly {

std::string simulatorRoot(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

StreamSettings loadStreamSettings(const std::filesystem::path& folder, std::string_view tag,
                                  StreamSettings defaults) {
    const IniFile ini(folder / kSettingsFileName);
    StreamSettings s = std::move(defaults);
    s.streamBase = ini.readString(tag, "StreamBase", s.streamBase);
    s.segmentBase = ini.readString(tag, "SegmentBase", s.segmentBase);
    s.probeUrl = ini.readString(kGeneralSection, "ProbeUrl", s.probeUrl);
    const std::string pause = ini.readString(tag, "PauseSeconds", "");
    int seconds = 0;
    const auto [end, ec] = std::from_chars(pause.data(), pause.data() + pause.size(), seconds);
    if (ec == std::errc() && end == pause.data() + pause.size() && seconds > 0) {
        s.pauseSeconds = seconds;
    }
    return s;
}

}  // namespace tessaly
