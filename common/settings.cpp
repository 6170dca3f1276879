/*
 * Reads the settings file of a folder over the defaults the caller passes in. Text values are
 * taken as they stand, while numbers have to pass a range check before they replace a default.
 */
#include "common/settings.h"

#include <charconv>
#include <climits>
#include <utility>

#include "common/ini_file.h"
#include "common/utf8_path.h"

namespace tessaly {

std::string simulatorRoot(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
}

namespace {

// A whole number from `low` to `high`, nothing else.
std::optional<int> boundedNumber(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12s", and a number too large for int fails
    // through `ec`.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

StreamSettings loadStreamSettings(const std::filesystem::path& folder, std::string_view tag,
                                  StreamSettings defaults) {
    const IniFile ini(folder / kSettingsFileName);
    StreamSettings s = std::move(defaults);
    // A key that is present but empty replaces the default with empty text.
    s.streamBase = ini.readString(tag, "StreamBase", s.streamBase);
    s.segmentBase = ini.readString(tag, "SegmentBase", s.segmentBase);
    s.probeUrl = ini.readString(kGeneralSection, "ProbeUrl", s.probeUrl);
    // A malformed or out-of-range number leaves the default in place; it is not moved to the
    // nearest limit.
    if (const auto seconds = boundedNumber(ini.readString(tag, "PauseSeconds", ""), 1, INT_MAX)) {
        s.pauseSeconds = seconds;
    }
    s.parallelDownloads = boundedNumber(ini.readString(kGeneralSection, "ParallelDownloads", ""), 1,
                                        kMaxParallelDownloads)
                              .value_or(s.parallelDownloads);
    return s;
}

std::filesystem::path loadCertificateFile(const std::filesystem::path& folder) {
    const IniFile ini(folder / kSettingsFileName);
    const std::string name = ini.readString(kGeneralSection, kCertificateFileKey, "");
    // Without a name the result is an empty path, not the folder itself.
    if (name.empty()) return {};
    // An absolute name replaces the folder, as the path operator does.
    return folder / pathFromUtf8(name);
}

}  // namespace tessaly
