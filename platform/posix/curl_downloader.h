#pragma once

#include <functional>
#include <memory>

#include "ports/download_policy.h"
#include "ports/downloader.h"

namespace tessaly {

// libcurl's multi interface: its pool keeps connections alive and reuses
// them, and fetch-ahead requests run side by side. Only http and https are
// fetched, for the first URL and for every redirect. The download policy's
// bounds turn a stalled or trickling server into "not available".
class CurlDownloader final : public Downloader {
public:
    struct Options {
        DownloadPolicy policy = kDownloadPolicy;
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
