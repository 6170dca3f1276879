/*
 * Plays live channels over HTTP: playlists whose window moves with the clock, the segments they
 * name, a probe page and a /_control/ interface that changes the behaviour while it runs. The
 * constructor prepares the media, start() binds the port and runs the server on its own thread,
 * and handle() sorts the requests by path. Segment numbers are computed from the time since
 * construction, not stored. Handler threads share the fault list under faultMutex_, and
 * takeFault() decides which response is spoiled. stop() sets a flag that the waiting response
 * bodies watch, so that the join can finish.
 */
#include "tools/channel_sim/channel_simulator.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "common/ascii.h"
#include "tools/channel_sim/base_media.h"
#include "tools/channel_sim/http_listen.h"

namespace tessaly::sim {
namespace {

// Upper bound for a stall, whether the fault came through the control interface or from the
// options, so that no request holds a server thread for longer than this.
constexpr int kMaxStallSeconds = 120;
// 348 packets of 188 bytes are 65424 bytes. Whole packets matter, because serveSegment() repeats
// this buffer end to end.
constexpr std::size_t kNullBufferPackets = 348;  // about 64 KiB
// Largest piece handed to the sink in one call when no rate is set.
constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::size_t kHugeBytes = 300u * 1024 * 1024;
// What a captive portal answers in place of a playlist or a segment.
constexpr std::string_view kPortalPage =
    "<!DOCTYPE html>\n<html><head><title>Anmeldung</title></head>\n"
    "<body><p>Bitte melden Sie sich an, um das Internet zu nutzen.</p></body></html>\n";

std::filesystem::path cacheOf(const SimOptions& options) {
    return options.cacheDir.empty() ? defaultCacheDir() : options.cacheDir;
}

// Accepts a value only if the whole text is a number: an absent or empty parameter, "12x" and "
// 12" all fail. After a failure `out` may still have changed, as "12x" stores 12, so callers must
// go by the result.
template <typename T>
bool parseParam(const httplib::Request& req, const char* key, T& out) {
    const std::string text = req.get_param_value(key);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string jsonEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Returns void, which lets the handlers write `return plain(...)` to answer and leave in one
// statement.
void plain(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_content(std::move(body), "text/plain");
}

// Everything one segment response needs while httplib pulls its body.
struct SegmentBody {
    std::string head;       // the rendered base segment; stuffing packets follow
    std::size_t cutAt = 0;  // bytes sent before a drop or stall; total when none
    std::optional<FaultKind> fault;
    int stallSeconds = 0;
    // Zero means no limit.
    double bytesPerSecond = 0;
    // Set at the first call for data, so time spent before the body starts does not count towards
    // the rate.
    std::chrono::steady_clock::time_point begun;
    bool started = false;
};

}  // namespace

// Loads both base clips here, which may run ffmpeg and may throw, so a simulator that exists has
// its media ready before it opens a port. Steady time drives the segment numbers; wall time only
// dates the playlists.
ChannelSimulator::ChannelSimulator(SimOptions options)
    : options_(std::move(options)),
      channels_(makeChannels(options_.windowSeconds)),
      base10_(loadBaseSegment(cacheOf(options_), 10), 10.0),
      base4_(loadBaseSegment(cacheOf(options_), 4), 4.0),
      nulls_(TsTemplate::nullPackets(kNullBufferPackets)),
      started_(std::chrono::steady_clock::now()),
      startedWall_(std::chrono::system_clock::now()),
      faults_(options_.faults),
      rate_(options_.rateKBytesPerSecond),
      keepExpired_(options_.keepExpired) {
    for (const SimChannel& c : channels_) {
        auto state = std::make_unique<ChannelState>();
        // The states point into channels_, which must therefore not grow or move its elements from
        // here on.
        state->channel = &c;
        states_.push_back(std::move(state));
    }
}

// The server thread and its handlers use the members, so they have to end before the members go.
ChannelSimulator::~ChannelSimulator() {
    stop();
}

// A second call returns the port already bound. Returns once the server loop runs, or after about
// five seconds of waiting for it.
int ChannelSimulator::start() {
    if (server_) return port_;
    server_ = std::make_unique<httplib::Server>();
    const auto threads = static_cast<std::size_t>(options_.threads);
    // httplib takes ownership of the pool returned here. Each response being sent occupies one of
    // its threads, stalled and throttled ones included, so the thread count limits how many run at
    // once.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server_->set_keep_alive_timeout(5);
    server_->set_keep_alive_max_count(10000);
    server_->Get(".*",
                 [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    // SO_REUSEADDR only: httplib's default SO_REUSEPORT would let a second
    // simulator share the port and answer half the requests with other numbers.
    port_ = bindWithFullBacklog(*server_, options_.host, options_.port, [](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port_ <= 0) {
        // Dropping the server lets a later start() try again instead of returning the failed port.
        server_.reset();
        throw std::runtime_error("cannot listen on " + options_.host + ":" +
                                 std::to_string(options_.port));
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() before the loop runs would be missed and the join would hang.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return port_;
}

void ChannelSimulator::stop() {
    // Set before the server is told to stop: bodies waiting in pause() or sending in serveHuge()
    // see the flag and end, and without it the join could wait out a long stall. A repeated call
    // does no harm, since the thread is joined only while joinable.
    stopping_ = true;
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Uses the port that start() stored, so the address is only meaningful after it.
std::string ChannelSimulator::rootUrl() const {
    return "http://" + options_.host + ":" + std::to_string(port_) + "/";
}

// An unknown tag gives an empty string.
std::string ChannelSimulator::streamBase(std::string_view tag) const {
    const ChannelState* state = find(tag);
    if (state == nullptr) return {};
    // The channel's path begins with the "/" that ends the root.
    return rootUrl() + state->channel->path.substr(1);
}

// The lookup ignores ASCII case. It is const yet returns a state that can be changed, which lets
// advance() and the request counters work on it.
ChannelSimulator::ChannelState* ChannelSimulator::find(std::string_view tag) const {
    for (const auto& state : states_) {
        if (equalsIgnoreAsciiCase(state->channel->tag, tag)) return state.get();
    }
    return nullptr;
}

// Number of the newest segment. The window is full from the start: with first number 1000, 30
// segments of 10 seconds and speed 1, the edge begins at 1029. After 25 seconds floor(2.5) = 2
// more are out, so it is 1031, plus whatever advance() added.
std::int64_t ChannelSimulator::edgeOf(const ChannelState& state) const {
    const SimChannel& c = *state.channel;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    const auto produced =
        static_cast<std::int64_t>(std::floor(elapsed * options_.speed / c.segmentSeconds));
    return c.firstNumber + c.windowSegments() - 1 + produced + state.advanced.load();
}

// The window includes both ends, hence the + 1: edge 1031 with 30 segments gives 1002.
std::int64_t ChannelSimulator::oldestOf(const ChannelState& state) const {
    return edgeOf(state) - state.channel->windowSegments() + 1;
}

// Returns -1 for an unknown tag, as oldest() does.
std::int64_t ChannelSimulator::liveEdge(std::string_view tag) const {
    const ChannelState* state = find(tag);
    return state == nullptr ? -1 : edgeOf(*state);
}

std::int64_t ChannelSimulator::oldest(std::string_view tag) const {
    const ChannelState* state = find(tag);
    return state == nullptr ? -1 : oldestOf(*state);
}

void ChannelSimulator::addFault(const Fault& fault) {
    const std::lock_guard lock(faultMutex_);
    faults_.push_back(fault);
}

void ChannelSimulator::clearFaults() {
    const std::lock_guard lock(faultMutex_);
    faults_.clear();
}

void ChannelSimulator::setRate(double kbytesPerSecond) {
    // Negative rates become 0, which means unlimited. Responses already under way keep the rate
    // they began with.
    rate_ = std::max(0.0, kbytesPerSecond);
}

// Moves the window forward at once, as if that many segments had been produced. An unknown tag is
// ignored.
void ChannelSimulator::advance(std::string_view tag, std::int64_t segments) {
    if (ChannelState* state = find(tag)) state->advanced += segments;
}

// Hands out the oldest fault that has one of the kinds and fits the channel; a fault without a
// channel fits every tag. Finding and counting down happen under one lock, so a fault with count 1
// hits exactly one request even when several arrive together.
std::optional<Fault> ChannelSimulator::takeFault(std::initializer_list<FaultKind> kinds,
                                                 std::string_view tag) {
    const std::lock_guard lock(faultMutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (std::find(kinds.begin(), kinds.end(), it->kind) == kinds.end()) continue;
        if (!it->channel.empty() && !equalsIgnoreAsciiCase(it->channel, tag)) continue;
        // Copied first, because the erase below invalidates the iterator. A count of 0 or less is
        // not counted down, so such a fault stays until clearFaults().
        const Fault taken = *it;
        if (it->count > 0 && --it->count == 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

// Size of the whole response, rounded up to full packets. 1000 kbps over 10 seconds are 1250000
// bytes, which need 6649 packets or 1250012 bytes. It is at least the size of the base clip, since
// that is sent complete and stuffing only fills the rest.
std::size_t ChannelSimulator::segmentBytes(const SimChannel& channel,
                                           const SimVariant& variant) const {
    const TsTemplate& base = channel.counterSuffix() ? base4_ : base10_;
    const std::size_t wanted = options_.segmentSize.value_or(
        static_cast<std::size_t>(variant.kbps) * 1000 * channel.segmentSeconds / 8);
    const std::size_t packets = (wanted + kTsPacketSize - 1) / kTsPacketSize;
    return std::max(base.size(), packets * kTsPacketSize);
}

// Sleeps in steps of at most 100 ms, so that stop() is noticed quickly. Returns false when
// stopping, and true once the time is over, at once for a duration of zero or less.
bool ChannelSimulator::pause(std::chrono::steady_clock::duration duration) const {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(100)));
    }
    return false;
}

void ChannelSimulator::handle(const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    if (path.starts_with("/_control/")) {
        handleControl(req, res);
        return;
    }
    if (path == "/probe.txt") {
        ++probeRequests_;
        // The probe belongs to no channel, so the empty tag matches only faults that name none.
        const auto fault = takeFault({FaultKind::NoProbe, FaultKind::NoNetwork}, "");
        if (fault && fault->kind == FaultKind::NoNetwork) {
            res.set_content_provider(kPortalPage.size(), "text/plain",
                                     [](std::size_t, std::size_t, httplib::DataSink&) {
                                         return false;  // closes before the body
                                     });
        } else if (fault) {
            plain(res, 404, "not found\n");
        } else {
            plain(res, 200, "Tessaly channel simulator\n");
        }
        return;
    }
    for (const auto& state : states_) {
        const SimChannel& c = *state->channel;
        // A path that fits the prefix but is neither a playlist nor a segment goes on to the next
        // channel and ends in the 404 below.
        if (!path.starts_with(c.path)) continue;
        const std::string_view rest = std::string_view(path).substr(c.path.size());
        if (const SimVariant* variant = findPlaylist(c, rest)) {
            ++state->playlistRequests;
            // Asks only for playlist faults, so a fault meant for segments is not used up here.
            const auto fault =
                takeFault({FaultKind::PlaylistError, FaultKind::PlaylistHtml,
                           FaultKind::PlaylistEmpty, FaultKind::PlaylistCut, FaultKind::Encrypted},
                          c.tag);
            if (fault && fault->kind == FaultKind::PlaylistHtml) {
                res.set_content(std::string(kPortalPage), "text/html");
                return;
            }
            if (fault && fault->kind == FaultKind::PlaylistError) {
                plain(res, 500, "internal server error\n");
                return;
            }
            // Read once and used for both ends of the window; a second reading could fall after
            // the next segment and give a list of the wrong length.
            const std::int64_t edge = edgeOf(*state);
            const std::int64_t first = edge - c.windowSegments() + 1;
            // Wall time at which the first listed segment begins. The segment firstNumber starts
            // one full window before the simulator did: with a window of 300 seconds and two
            // segments of 10 seconds passed since, the list begins 280 seconds before the start.
            const auto oldestStart =
                startedWall_ - std::chrono::seconds(c.windowSeconds) +
                std::chrono::seconds((first - c.firstNumber) * c.segmentSeconds);
            std::string text =
                playlistText(c, *variant, streamBase(c.tag), first, edge, oldestStart);
            if (fault && fault->kind == FaultKind::PlaylistEmpty) text.clear();
            if (fault && fault->kind == FaultKind::PlaylistCut) {
                // As a connection that ended early: within the first segment address.
                const auto ts = text.find(".ts");
                // Ends three characters before the ".ts", so the last address lacks the end of its
                // name. A list without a segment is cut in half instead.
                text.resize(ts == std::string::npos ? text.size() / 2 : ts - 3);
            }
            if (fault && fault->kind == FaultKind::Encrypted) {
                // Where a real server names its key: before the first segment.
                text.insert(text.find("#EXTINF"),
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x0\n");
            }
            res.set_header("Cache-Control", "no-cache");
            res.set_content(text, "application/vnd.apple.mpegurl");
            return;
        }
        if (const auto ref = parseSegmentPath(c, rest)) {
            ++state->segmentRequests;
            serveSegment(*state, *ref, res);
            return;
        }
    }
    plain(res, 404, "not found\n");
}

// The window is checked before a fault is taken, so a request that gets a 404 does not use up a
// counted fault.
void ChannelSimulator::serveSegment(ChannelState& state, const SegmentRef& ref,
                                    httplib::Response& res) {
    const SimChannel& c = *state.channel;
    if (ref.number > edgeOf(state)) {
        plain(res, 404, "not yet available\n");
        return;
    }
    // A real server deletes what falls out of its window.
    if (!keepExpired_ && ref.number < oldestOf(state)) {
        plain(res, 404, "no longer available\n");
        return;
    }
    const auto fault = takeFault({FaultKind::Error, FaultKind::Drop, FaultKind::Stall,
                                  FaultKind::Html, FaultKind::Empty, FaultKind::Huge},
                                 c.tag);
    if (fault && fault->kind == FaultKind::Error) {
        plain(res, 500, "internal server error\n");
        return;
    }
    if (fault && fault->kind == FaultKind::Html) {
        res.set_content(std::string(kPortalPage), "text/html");
        return;
    }
    if (fault && fault->kind == FaultKind::Empty) {
        res.set_content(std::string(), "video/mp2t");
        return;
    }
    if (fault && fault->kind == FaultKind::Huge) {
        serveHuge(res);
        return;
    }
    const TsTemplate& base = c.counterSuffix() ? base4_ : base10_;
    const std::size_t total = segmentBytes(c, *ref.variant);
    // Shared, because the provider below runs after this function has returned and may be copied
    // by httplib.
    auto body = std::make_shared<SegmentBody>();
    base.render(ref.number - c.firstNumber, body->head);
    // Only Drop and Stall get this far, the other kinds having returned above. Both send the first
    // half and then break off.
    body->cutAt = fault ? total / 2 : total;
    if (fault) {
        body->fault = fault->kind;
        // Limited again here, since faults from the options or addFault() do not pass the check in
        // handleControl().
        body->stallSeconds = std::clamp(fault->stallSeconds, 0, kMaxStallSeconds);
    }
    // One kilobyte counts as 1000 bytes.
    body->bytesPerSecond = rate_.load() * 1000.0;

    res.set_content_provider(
        total, "video/mp2t",
        [this, body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (!body->started) {
                body->started = true;
                body->begun = std::chrono::steady_clock::now();
            }
            if (offset >= body->cutAt) {
                if (body->fault == FaultKind::Stall) {
                    (void)pause(std::chrono::seconds(body->stallSeconds));
                }
                return false;  // httplib closes the connection short of Content-Length
            }
            std::size_t n = std::min(length, body->cutAt - offset);
            if (body->bytesPerSecond > 0) {
                // With a rate, each call sends about a twentieth of a second, but at least one
                // packet: 100 kB/s gives pieces of 5000 bytes, while 1 kB/s would give 50 and so
                // sends 188.
                n = std::min(
                    n, std::max<std::size_t>(kTsPacketSize,
                                             static_cast<std::size_t>(body->bytesPerSecond / 20)));
            } else {
                n = std::min(n, kChunkBytes);
            }
            const char* data = nullptr;
            // The body is the rendered clip followed by the stuffing buffer, repeated as often as
            // needed. A piece stops where its source ends, and the next call goes on from the new
            // offset.
            if (offset < body->head.size()) {
                n = std::min(n, body->head.size() - offset);
                data = body->head.data() + offset;
            } else {
                const std::size_t at = (offset - body->head.size()) % nulls_.size();
                n = std::min(n, nulls_.size() - at);
                data = nulls_.data() + at;
            }
            if (!sink.write(data, n)) return false;
            if (body->bytesPerSecond > 0) {
                // The due time comes from all bytes sent since the start, so late wake-ups do not
                // add up: at 100 kB/s the first 50000 bytes are due after 0.5 seconds. If sending
                // is behind, pause() returns at once.
                const auto due =
                    body->begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(
                                          static_cast<double>(offset + n) / body->bytesPerSecond));
                if (!pause(due - std::chrono::steady_clock::now())) return false;
            }
            return true;
        });
}

void ChannelSimulator::serveHuge(httplib::Response& res) {
    // Stuffing packets without a length: only the client's bound ends it early.
    res.set_chunked_content_provider(
        "video/mp2t", [this, sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            // Checked before each write, so the total may pass the limit by less than one buffer.
            // Calling done() ends the chunked body properly, also when the simulator stops.
            if (stopping_ || sent >= kHugeBytes) {
                sink.done();
                return true;
            }
            if (!sink.write(nulls_.data(), nulls_.size())) return false;
            sent += nulls_.size();
            return true;
        });
}

// Parameters are checked before anything is changed, so a request answered with 400 leaves the
// simulator as it was.
void ChannelSimulator::handleControl(const httplib::Request& req, httplib::Response& res) {
    const std::string_view what =
        std::string_view(req.path).substr(std::string_view("/_control/").size());
    if (what == "state") {
        if (req.get_param_value("format") == "text") {
            plain(res, 200, stateText());
        } else {
            res.set_content(stateJson(), "application/json");
        }
    } else if (what == "fault") {
        Fault fault;
        const auto kind = faultKindFromName(req.get_param_value("kind"));
        if (!kind) return plain(res, 400, "unknown fault kind\n");
        fault.kind = *kind;
        // An absent count or duration keeps the default of Fault; one that is given must be valid.
        if (req.has_param("count") &&
            (!parseParam(req, "count", fault.count) || fault.count <= 0)) {
            return plain(res, 400, "count must be a positive number\n");
        }
        if (req.has_param("seconds") &&
            (!parseParam(req, "seconds", fault.stallSeconds) || fault.stallSeconds < 0)) {
            return plain(res, 400, "seconds must be a number\n");
        }
        fault.stallSeconds = std::min(fault.stallSeconds, kMaxStallSeconds);
        // Without this parameter the name is empty and the fault applies to every channel.
        fault.channel = req.get_param_value("channel");
        if (!fault.channel.empty() && find(fault.channel) == nullptr) {
            return plain(res, 400, "unknown channel\n");
        }
        addFault(fault);
        plain(res, 200, "ok\n");
    } else if (what == "clear") {
        clearFaults();
        plain(res, 200, "ok\n");
    } else if (what == "rate") {
        double kbytes = 0;
        // The test for finite values is needed because from_chars also reads "inf" and "nan", and
        // a comparison with 0 would let both pass.
        if (!parseParam(req, "kbytes", kbytes) || !std::isfinite(kbytes) || kbytes < 0) {
            return plain(res, 400, "kbytes must be a number\n");
        }
        setRate(kbytes);
        plain(res, 200, "ok\n");
    } else if (what == "advance") {
        std::int64_t segments = 0;
        if (find(req.get_param_value("channel")) == nullptr)
            return plain(res, 400, "unknown channel\n");
        if (!parseParam(req, "segments", segments) || segments < 0) {
            return plain(res, 400, "segments must be a number\n");
        }
        advance(req.get_param_value("channel"), segments);
        plain(res, 200, "ok\n");
    } else if (what == "expired") {
        const std::string keep = req.get_param_value("keep");
        if (keep != "0" && keep != "1") return plain(res, 400, "keep must be 0 or 1\n");
        setKeepExpired(keep == "1");
        plain(res, 200, "ok\n");
    } else {
        plain(res, 404, "not found\n");
    }
}

// One line per channel: tag, newest and oldest number. Both come from a single reading of the
// edge, so they always span one window.
std::string ChannelSimulator::stateText() const {
    std::string text;
    for (const auto& state : states_) {
        const std::int64_t edge = edgeOf(*state);
        text += state->channel->tag + " " + std::to_string(edge) + " " +
                std::to_string(edge - state->channel->windowSegments() + 1) + "\n";
    }
    return text;
}

std::string ChannelSimulator::stateJson() const {
    std::string json = "{\"port\":" + std::to_string(port_) +
                       ",\"speed\":" + std::to_string(options_.speed) +
                       ",\"rateKBytes\":" + std::to_string(rate_.load()) +
                       ",\"probeRequests\":" + std::to_string(probeRequests_.load()) +
                       ",\"keepExpired\":" + (keepExpired_ ? "true" : "false") + ",\"faults\":[";
    {
        // Held only while the fault list is read, so the channel part below does not keep requests
        // waiting in takeFault().
        const std::lock_guard lock(faultMutex_);
        for (std::size_t i = 0; i < faults_.size(); ++i) {
            const Fault& f = faults_[i];
            json += (i ? "," : "") + std::string("{\"kind\":\"") +
                    std::string(faultKindName(f.kind)) + "\",\"count\":" + std::to_string(f.count) +
                    ",\"channel\":\"" + jsonEscape(f.channel) + "\"}";
        }
    }
    json += "],\"channels\":{";
    for (std::size_t i = 0; i < states_.size(); ++i) {
        const ChannelState& s = *states_[i];
        const SimChannel& c = *s.channel;
        const std::int64_t edge = edgeOf(s);
        json += (i ? "," : "") + std::string("\"") + c.tag +
                "\":{\"edge\":" + std::to_string(edge) +
                ",\"oldest\":" + std::to_string(edge - c.windowSegments() + 1) +
                ",\"segmentSeconds\":" + std::to_string(c.segmentSeconds) +
                ",\"windowSeconds\":" + std::to_string(c.windowSeconds) +
                ",\"playlistRequests\":" + std::to_string(s.playlistRequests.load()) +
                ",\"segmentRequests\":" + std::to_string(s.segmentRequests.load()) +
                ",\"streamBase\":\"" + jsonEscape(streamBase(c.tag)) + "\"}";
    }
    json += "}}";
    return json;
}

}  // namespace tessaly::sim
