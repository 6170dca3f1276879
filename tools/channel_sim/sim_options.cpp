#include "tools/channel_sim/sim_options.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "channels/all_channels.h"
#include "tools/channel_sim/channel_servers.h"

namespace tessaly::sim {
namespace {

constexpr std::array<std::pair<std::string_view, FaultKind>, 14> kFaultNames{{
    {"drop", FaultKind::Drop},
    {"stall", FaultKind::Stall},
    {"error", FaultKind::Error},
    {"playlist-error", FaultKind::PlaylistError},
    {"no-probe", FaultKind::NoProbe},
    {"noprobe", FaultKind::NoProbe},
    {"html", FaultKind::Html},
    {"empty", FaultKind::Empty},
    {"huge", FaultKind::Huge},
    {"playlist-html", FaultKind::PlaylistHtml},
    {"playlist-empty", FaultKind::PlaylistEmpty},
    {"playlist-cut", FaultKind::PlaylistCut},
    {"encrypted", FaultKind::Encrypted},
    {"no-network", FaultKind::NoNetwork},
}};

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<FaultKind> faultKindFromName(std::string_view name) {
    for (const auto& [n, kind] : kFaultNames) {
        if (n == name) return kind;
    }
    return std::nullopt;
}

std::string_view faultKindName(FaultKind kind) {
    for (const auto& [n, k] : kFaultNames) {
        if (k == kind) return n;
    }
    return "?";
}

std::optional<Fault> parseFault(std::string_view text) {
    const auto colon = text.find(':');
    const auto kind = faultKindFromName(text.substr(0, colon));
    if (!kind) return std::nullopt;
    Fault fault;
    fault.kind = *kind;
    if (colon != std::string_view::npos) {
        if (!parseNumber(text.substr(colon + 1), fault.count) || fault.count <= 0) {
            return std::nullopt;
        }
    }
    return fault;
}

ParsedArgs parseSimArgs(const std::vector<std::string>& args) {
    ParsedArgs result;
    SimOptions& o = result.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            continue;
        }
        if (arg == "--keep-expired") {
            o.keepExpired = true;
            continue;
        }
        std::string value;
        std::string name = arg;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            result.error = arg + " needs a value";
            return result;
        }
        bool ok = true;
        if (name == "--host") {
            o.host = value;
        } else if (name == "--port") {
            ok = parseNumber(value, o.port) && o.port >= 0 && o.port <= 65535;
        } else if (name == "--speed") {
            ok = parseNumber(value, o.speed) && std::isfinite(o.speed) && o.speed > 0;
        } else if (name == "--window") {
            int seconds = 0;
            ok = parseNumber(value, seconds) && seconds > 0;
            o.windowSeconds = seconds;
        } else if (name == "--segment-size") {
            std::size_t bytes = 0;
            ok = parseNumber(value, bytes) && bytes > 0;
            o.segmentSize = bytes;
        } else if (name == "--rate") {
            ok = parseNumber(value, o.rateKBytesPerSecond) && o.rateKBytesPerSecond >= 0;
        } else if (name == "--fault") {
            const auto fault = parseFault(value);
            ok = fault.has_value();
            if (ok) o.faults.push_back(*fault);
        } else if (name == "--cache") {
            o.cacheDir = value;
        } else if (name == "--write-settings") {
            o.settingsFile = value;
        } else if (name == "--threads") {
            ok = parseNumber(value, o.threads) && o.threads >= 1 && o.threads <= 1024;
        } else {
            result.error = "unknown option " + arg;
            return result;
        }
        if (!ok) {
            result.error = "bad value for " + name + ": " + value;
            return result;
        }
    }
    return result;
}

std::string simHelpText() {
    std::string tags;
    std::string windows;
    for (const ChannelProfile* profile : kAllProfiles) {
        const std::string separator = tags.empty() ? "" : ", ";
        tags += separator + std::string(profile->Tag);
        windows += separator + std::string(profile->Tag) + " " +
                   std::to_string(channelServer(*profile).timeShiftSeconds);
    }
    return R"(Usage: channel_sim [options]

Plays the channels )" +
           tags + R"( as HLS live streams on one loopback
address, with a time-shift window behind a moving live edge.

Options:
  --host ADDR          address to listen on (default 127.0.0.1)
  --port N             port (default )" +
           std::to_string(kDefaultSimulatorPort) +
           R"(); 0 picks a free port. The chosen
                       address is printed as "listening on ADDR:PORT".
  --speed F            the live edge moves F times as fast as real time (default 1)
  --window SECONDS     time-shift window of every channel (default: each its own,
                       )" +
           windows + R"()
  --segment-size BYTES every segment this large (default: bitrate of the variant
                       x segment duration / 8); never below the base segment,
                       rounded up to whole 188-byte packets
  --rate KBYTES        cap each response at KBYTES x 1000 bytes per second (0: no cap)
  --fault KIND[:COUNT] arm a fault for the next COUNT requests (default: until
                       cleared); may be repeated. KIND is one of
                         drop            segment body cut off, connection closed
                         stall           segment body stops for 120 s
                         error           500 for segments
                         playlist-error  500 for playlists
                         no-probe        404 for /probe.txt
                         html            200 with an HTML page for segments
                         empty           200 with an empty body for segments
                         huge            200 with 300 MB for segments, no length
                         playlist-html   200 with an HTML page for playlists
                         playlist-empty  200 with an empty body for playlists
                         playlist-cut    200 with playlists cut off within their
                                         first segment address
                         encrypted       playlists announce AES-128 encryption
                         no-network      probe connection ends before the answer
  --cache DIR          folder for the base media made with ffmpeg (default
                       $XDG_CACHE_HOME/tessaly-channel-sim or /tmp/tessaly-channel-sim-UID)
  --threads N          worker threads (default 32)
  --keep-expired       keep serving segments that have left the window (a real
                       server deletes them and answers 404)
  --write-settings FILE  once listening, write the recorders' stream addresses
                       and probe for this host and port into FILE (an
                       "Einstellungen.ini"; other keys in it are kept)
  --help               this text

URLs (StreamBase as the recorders' built-in defaults, on this host and port):
  /probe.txt                                   the connectivity probe
  StreamBase + PlaylistName                    variant playlist; line 7 is the
                                               oldest segment of the window
  StreamBase + segment<9 digits>_<kbps>_av-p.ts?sd=10&rebase=on
                                               10-second segment (Hesk: query
                                               ends in one "&" more)
  /quil/live/vesto_<kbps>Num<6 digits>.ts      4-second segment of Quil
  Segments past the live edge, and segments that have left the window,
  answer 404 (see --keep-expired).

Control (GET, same port):
  /_control/state[?format=text]   live edge and window of each channel, faults,
                                  request counts (JSON; text: "TAG EDGE OLDEST")
  /_control/fault?kind=KIND[&count=N][&channel=TAG][&seconds=S]
                                  arm a fault (S: stall length, at most 120)
  /_control/clear                 disarm all faults
  /_control/rate?kbytes=N         set the response rate cap (0: none)
  /_control/advance?channel=TAG&segments=N
                                  move a channel's live edge on by N segments
  /_control/expired?keep=1|0      keep serving segments that left the window, or not

Ends on SIGINT or SIGTERM.
)";
}

}  // namespace tessaly::sim
