#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/channel_sim/channel_table.h"
#include "tools/channel_sim/sim_options.h"
#include "tools/channel_sim/ts_template.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace tessaly::sim {

// The HTTP server that plays the six channels. Segment numbers are fixed from
// construction on: the live edge of a channel is its first number plus its
// window, plus the segments that the elapsed time x speed has produced.
class ChannelSimulator {
public:
    // Loads (or makes, with ffmpeg) the base media. Throws std::runtime_error.
    explicit ChannelSimulator(SimOptions options);
    ~ChannelSimulator();
    ChannelSimulator(const ChannelSimulator&) = delete;
    ChannelSimulator& operator=(const ChannelSimulator&) = delete;

    // Binds and serves on a background thread; returns the port in use.
    // Throws std::runtime_error when the address cannot be bound.
    int start();
    // Stops serving; open stalls end within a fraction of a second. Idempotent.
    void stop();

    [[nodiscard]] int port() const { return port_; }
    // "http://HOST:PORT/", the root of every URL served.
    [[nodiscard]] std::string rootUrl() const;
    [[nodiscard]] std::string streamBase(std::string_view tag) const;
    [[nodiscard]] std::string probeUrl() const { return rootUrl() + "probe.txt"; }
    [[nodiscard]] const std::vector<SimChannel>& channels() const { return channels_; }

    [[nodiscard]] std::int64_t liveEdge(std::string_view tag) const;
    [[nodiscard]] std::int64_t oldest(std::string_view tag) const;

    void addFault(const Fault& fault);
    void clearFaults();
    void setRate(double kbytesPerSecond);
    void advance(std::string_view tag, std::int64_t segments);
    // Whether segments older than the window are still served.
    void setKeepExpired(bool keep) { keepExpired_ = keep; }

    [[nodiscard]] std::string stateJson() const;
    [[nodiscard]] std::string stateText() const;

private:
    struct ChannelState {
        const SimChannel* channel = nullptr;
        std::atomic<std::int64_t> advanced{0};
        std::atomic<std::uint64_t> playlistRequests{0};
        std::atomic<std::uint64_t> segmentRequests{0};
    };

    [[nodiscard]] ChannelState* find(std::string_view tag) const;
    [[nodiscard]] std::int64_t edgeOf(const ChannelState& state) const;
    [[nodiscard]] std::int64_t oldestOf(const ChannelState& state) const;
    [[nodiscard]] std::optional<Fault> takeFault(std::initializer_list<FaultKind> kinds,
                                                 std::string_view tag);
    [[nodiscard]] std::size_t segmentBytes(const SimChannel& channel,
                                           const SimVariant& variant) const;

    void handle(const httplib::Request& req, httplib::Response& res);
    void handleControl(const httplib::Request& req, httplib::Response& res);
    void serveSegment(ChannelState& state, const SegmentRef& ref, httplib::Response& res);
    // 300 MB of stuffing packets, sent until the client goes.
    void serveHuge(httplib::Response& res);
    // Waits up to `duration`; false when the simulator is stopping.
    bool pause(std::chrono::steady_clock::duration duration) const;

    SimOptions options_;
    std::vector<SimChannel> channels_;
    std::vector<std::unique_ptr<ChannelState>> states_;
    TsTemplate base10_;
    TsTemplate base4_;
    std::string nulls_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::system_clock::time_point startedWall_;

    mutable std::mutex faultMutex_;
    std::vector<Fault> faults_;
    std::atomic<double> rate_{0};
    std::atomic<std::uint64_t> probeRequests_{0};
    std::atomic<bool> keepExpired_{false};

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

}  // namespace tessaly::sim
