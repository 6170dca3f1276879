#include "common/settings.h"

#include <array>
#include <charconv>
#include <utility>

#include "common/ini_file.h"

namespace tessaly {
namespace {

constexpr std::string_view kSimulatorHost = "http://127.0.0.1:8470/";

// Paths on the simulator, chosen so that each channel's prefix length
// (StreamBase + 7) matches the URL layout of its real server.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kStreamPaths{{
    {"Morv", "morv/live/hls-de/channel-hd/stream/"},
    {"Hesk", "hesk/live/hls/channel/"},
    {"Yorn", "yorn/live/hls/stream-de/"},
    {"Tobu", "tobu/live/hls-de/channel/stream/"},
    {"Pell", "pell/live/hls/channel/de-hd/"},
    {"Quil", "quil/live/"},
}};

std::string_view streamPath(std::string_view tag) {
    for (const auto& [t, path] : kStreamPaths) {
        if (t == tag) return path;
    }
    return {};
}

}  // namespace

std::string defaultStreamBase(std::string_view tag) {
    return std::string(kSimulatorHost) + std::string(streamPath(tag));
}

std::string defaultSegmentBase(std::string_view tag) {
    return defaultStreamBase(tag) + "vesto_925Num";
}

std::string defaultProbeUrl() {
    return std::string(kSimulatorHost) + "probe.txt";
}

StreamSettings loadStreamSettings(const std::filesystem::path& folder, std::string_view tag) {
    const IniFile ini(folder / kSettingsFileName);
    StreamSettings s;
    s.streamBase = ini.readString(tag, "StreamBase", defaultStreamBase(tag));
    s.segmentBase = ini.readString(tag, "SegmentBase", defaultSegmentBase(tag));
    s.probeUrl = ini.readString(kGeneralSection, "ProbeUrl", defaultProbeUrl());
    const std::string pause = ini.readString(tag, "PauseSeconds", "");
    int seconds = 0;
    const auto [end, ec] = std::from_chars(pause.data(), pause.data() + pause.size(), seconds);
    if (ec == std::errc() && end == pause.data() + pause.size() && seconds > 0) {
        s.pauseSeconds = seconds;
    }
    return s;
}

}  // namespace tessaly
