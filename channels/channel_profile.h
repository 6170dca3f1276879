#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessaly {

enum class Stepping { FixedPosition, CounterSuffix };

struct Resolution {
    std::string_view ResolutionText;
    std::string_view PlaylistName;
};

// The constants one grabber program is built with. Name fields that follow
// a rule from the tag are derived by the functions below; StreamBase and
// SegmentBase are settings (common/settings.h), so PrefixLength is derived
// from the StreamBase in use.
struct ChannelProfile {
    std::string_view Tag;
    std::string_view Title;
    std::span<const Resolution> Resolutions;
    std::string_view DefaultResolution;
    Stepping SegmentStepping;
    int SegmentLine;
    int NumberWidth;
    int TailLength;     // fixed-position only
    char NumberMarker;  // counter-suffix only
    int PartsPerLeg;    // counter-suffix only
    int SegmentsPerMinute;
    int PauseSeconds;
    std::string_view MergeScript;

    // Main window.
    bool MtlCompletes;      // typed minutes are completed from the items
    bool RejectsNonNumber;  // "Keine Zahl!" for minutes that are no whole number
    int ResInitialIndex;    // -1: no entry selected, the box shows DefaultResolution

    // Planner window.
    int PlanResInitialIndex;  // -1: none selected, the box shows DefaultResolution
    bool TimeAddsColon;

    // Path of StreamBase on the channel's server, ending in "/"; the built-in
    // addresses and the channel simulator lay the stream out below it.
    std::string_view StreamPath;
};

[[nodiscard]] inline std::string PlaylistFile(const ChannelProfile& p) {
    return "Linklist" + std::string(p.Tag) + ".m3u8";
}
// The parts folder and the finished file of the channel with this tag; the
// monitor names them by the tag it shows. The folder's name ends in the
// system's path separator.
[[nodiscard]] inline std::string PartsFolder(std::string_view tag, char separator) {
    return "Einzelteile" + std::string(tag) + separator;
}
[[nodiscard]] inline std::string OutputFile(std::string_view tag) {
    return "Ausgabe" + std::string(tag) + ".mkv";
}
[[nodiscard]] inline std::string PartsFolder(const ChannelProfile& p, char separator) {
    return PartsFolder(p.Tag, separator);
}
[[nodiscard]] inline std::string ClearScript(const ChannelProfile& p) {
    return "Ordner löschen" + std::string(p.Tag) + ".cmd";
}
[[nodiscard]] inline std::string MergedFile(const ChannelProfile& p) {
    return "Ausgabe" + std::string(p.Tag) + ".ts";
}
[[nodiscard]] inline std::string OutputFile(const ChannelProfile& p) {
    return OutputFile(p.Tag);
}
// Characters of a segment URL that stay unchanged under fixed-position stepping.
[[nodiscard]] inline int PrefixLength(std::string_view streamBase) {
    return static_cast<int>(streamBase.size()) + 7;
}

}  // namespace tessaly
