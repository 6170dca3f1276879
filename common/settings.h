#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// "Einstellungen.ini" beside the executables: stream addresses per channel
// tag and the connectivity probe. Missing file or keys fall back to the
// built-in defaults, which point at the local channel simulator.
inline constexpr std::string_view kSettingsFileName = "Einstellungen.ini";
inline constexpr std::string_view kGeneralSection = "Allgemein";
inline constexpr int kDefaultSimulatorPort = 8470;

struct StreamSettings {
    std::string streamBase;
    std::string segmentBase;  // counter-suffix channel only
    std::string probeUrl;
    // A shorter pause for tests and demos; the channel's own length otherwise.
    std::optional<int> pauseSeconds;
};

[[nodiscard]] std::string defaultStreamBase(std::string_view tag);
[[nodiscard]] std::string defaultSegmentBase(std::string_view tag);
[[nodiscard]] std::string defaultProbeUrl();

[[nodiscard]] StreamSettings loadStreamSettings(const std::filesystem::path& folder,
                                                std::string_view tag);

}  // namespace tessaly
