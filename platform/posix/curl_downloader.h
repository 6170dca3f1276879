#pragma once

#include <functional>
#include <memory>

#include "ports/downloader.h"

namespace tessaly {

// libcurl's multi interface: its pool keeps connections alive and reuses
// them, and fetch-ahead requests run side by side. Only http and https are
// fetched, for the first URL and for every redirect. Connect, stall and total
// timeouts turn a stalled or trickling server into "not available".
class CurlDownloader final : public Downloader {
public:
    struct Options {
        long connectTimeoutSeconds = 10;
        // A segment holds a few seconds of video, a few MB: a server that
        // sends under 1 kB/s for 30 s will not deliver it in any useful time,
        // and waiting on it holds up the whole recording.
        long lowSpeedBytesPerSecond = 1024;
        long lowSpeedSeconds = 30;
        // A server that trickles just above the stall limit still ends: a
        // segment that takes two minutes has left the shortest time-shift
        // window of the channels (two minutes) before it is stored.
        long totalTimeoutMilliseconds = 120'000;
        // Called now and then while a transfer runs, so a window can repaint.
        std::function<void()> whileWaiting;
    };

    CurlDownloader();
    explicit CurlDownloader(Options options);
    ~CurlDownloader() override;
    CurlDownloader(const CurlDownloader&) = delete;
    CurlDownloader& operator=(const CurlDownloader&) = delete;

    bool download(const std::string& url, const std::filesystem::path& target,
                  std::uintmax_t maxBytes, Answer* answer) override;
    void setParallel(int limit) override;
    void queue(const std::string& url, const std::filesystem::path& target,
               std::uintmax_t maxBytes) override;
    [[nodiscard]] bool collect(Answer* answer) override;
    void dropQueued() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
