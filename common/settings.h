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
// Segment downloads in flight during a catch-up ("ParallelDownloads" in the
// general section); 1 fetches one segment after another.
inline constexpr int kDefaultParallelDownloads = 12;
inline constexpr int kMaxParallelDownloads = 16;
// A PEM file of certificates trusted besides the system's, in the general
// section; a relative name is taken beside the settings file.
inline constexpr std::string_view kCertificateFileKey = "CertificateFile";

// "http://127.0.0.1:<port>/", where the local channel simulator serves.
[[nodiscard]] std::string simulatorRoot(int port = kDefaultSimulatorPort);

struct StreamSettings {
    std::string streamBase;
    std::string segmentBase;  // counter-suffix channel only
    std::string probeUrl;
    // A shorter pause for tests and demos; the channel's own length otherwise.
    std::optional<int> pauseSeconds;
    int parallelDownloads = kDefaultParallelDownloads;
};

// The channel's settings from the file in `folder`: its section `tag` and
// the general one; what they do not name keeps its value from `defaults`.
[[nodiscard]] StreamSettings loadStreamSettings(const std::filesystem::path& folder,
                                                std::string_view tag, StreamSettings defaults);

// The certificate file named in the settings in `folder`; empty when none is.
[[nodiscard]] std::filesystem::path loadCertificateFile(const std::filesystem::path& folder);

}  // namespace tessaly
