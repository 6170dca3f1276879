#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly {

// Names in the shared progress file "Stat.ini", which lies beside the executables.
inline constexpr std::string_view kStatIniFileName = "Stat.ini";

inline constexpr std::string_view kKeyVon = "von";
inline constexpr std::string_view kKeyDatei = "Datei";
inline constexpr std::string_view kKeyUrl = "URL";
inline constexpr std::string_view kKeyDateiname = "Dateiname";
inline constexpr std::string_view kKeyShowButton = "ShowButton";
// When the channel's recording started: seconds since 1970 (UTC).
inline constexpr std::string_view kKeyBeginn = "Beginn";
// The playlist name of the recording's resolution.
inline constexpr std::string_view kKeyWiedergabeliste = "Wiedergabeliste";
// When the recording's last part was stored: seconds since 1970 (UTC).
inline constexpr std::string_view kKeyZuletzt = "Zuletzt";

[[nodiscard]] inline std::string statsSection(std::string_view tag) {
    return "Stats" + std::string(tag);
}
[[nodiscard]] inline std::string infoSection(std::string_view tag) {
    return "Info" + std::string(tag);
}
[[nodiscard]] inline std::filesystem::path statIniPath(const std::filesystem::path& folder) {
    return folder / kStatIniFileName;
}

}  // namespace tessaly
