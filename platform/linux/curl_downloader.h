#pragma once

#include <functional>
#include <memory>

#include "ports/downloader.h"

namespace tessaly {

// libcurl with one reused easy handle (keep-alive). Connect and low-speed
// timeouts turn a stalled server into "not available".
class CurlDownloader final : public Downloader {
public:
    struct Options {
        long connectTimeoutSeconds = 10;
        long lowSpeedBytesPerSecond = 1;
        long lowSpeedSeconds = 20;
        // Called now and then while a transfer runs, so a window can repaint.
        std::function<void()> whileWaiting;
    };

    CurlDownloader();
    explicit CurlDownloader(Options options);
    ~CurlDownloader() override;
    CurlDownloader(const CurlDownloader&) = delete;
    CurlDownloader& operator=(const CurlDownloader&) = delete;

    bool download(const std::string& url, const std::filesystem::path& target) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tessaly
