#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace tessaly::sim {

enum class FaultKind {
    Drop,           // segment: full Content-Length, part of the body, then the connection closes
    Stall,          // segment: headers and part of the body, then nothing for a while
    Error,          // segment: 500
    PlaylistError,  // playlist: 500
    NoProbe,        // probe: 404
    Html,           // segment: 200 with an HTML page, as from a captive portal
    Empty,          // segment: 200 with an empty body
    Huge,           // segment: 200 with 300 MB of stuffing, no Content-Length
    PlaylistHtml,   // playlist: 200 with an HTML page
    PlaylistEmpty,  // playlist: 200 with an empty body
    PlaylistCut,    // playlist: 200 with the list cut off within its first segment address
    Encrypted,      // playlist: announces AES-128 encrypted segments (#EXT-X-KEY)
    NoNetwork,      // probe: the connection ends before the answer, as without a network
};

struct Fault {
    FaultKind kind = FaultKind::Drop;
    int count = -1;       // requests it applies to; -1 until cleared
    std::string channel;  // channel tag, case-insensitive; empty for every channel
    int stallSeconds = 120;
};

// "drop", "stall", "error", "playlist-error", "no-probe" (also "noprobe"),
// "html", "empty", "huge", "playlist-html", "encrypted", "no-network".
[[nodiscard]] std::optional<FaultKind> faultKindFromName(std::string_view name);
[[nodiscard]] std::string_view faultKindName(FaultKind kind);
// "kind[:count]" as on the command line.
[[nodiscard]] std::optional<Fault> parseFault(std::string_view text);

struct SimOptions {
    std::string host = "127.0.0.1";
    int port = kDefaultSimulatorPort;  // 0: any free port
    double speed = 1.0;
    std::optional<int> windowSeconds;        // all channels; else each channel's own
    std::optional<std::size_t> segmentSize;  // bytes of every segment; else from the bitrate
    double rateKBytesPerSecond = 0;          // per response; 0: no cap
    std::vector<Fault> faults;
    std::filesystem::path cacheDir;  // empty: defaultCacheDir()
    int threads = 32;
    // Serve segments that have left the window, as no real server does; for
    // tests that must fetch old segments again.
    bool keepExpired = false;
    // Once listening, the recorders' settings for this address go into this file.
    std::filesystem::path settingsFile;
};

struct ParsedArgs {
    SimOptions options;
    bool help = false;
    std::string error;  // not empty: the arguments were refused
};

[[nodiscard]] ParsedArgs parseSimArgs(const std::vector<std::string>& args);
[[nodiscard]] std::string simHelpText();

}  // namespace tessaly::sim
