#pragma once

#include <functional>
#include <memory>

#include "ports/download_policy.h"
#include "ports/downloader.h"

namespace tessaly {

// WinHTTP with one session for all downloads, so connections are reused
// (keep-alive), never more to one server than requests may run at once.
// Only http and https are fetched; only a 2xx answer whose
// body arrived complete replaces the target. The download policy's bounds
// turn a stalled or trickling server into "not available".
class WinHttpDownloader final : public Downloader {
public:
    struct Options {
        DownloadPolicy policy = kDownloadPolicy;
        // Called between the chunks of a transfer, so a window can repaint.
        std::function<void()> whileWaiting;
    };

    WinHttpDownloader();
    explicit WinHttpDownloader(Options options);
    ~WinHttpDownloader() override;
    WinHttpDownloader(const WinHttpDownloader&) = delete;
    WinHttpDownloader& operator=(const WinHttpDownloader&) = delete;

    bool download(const std::string& url, const std::filesystem::path& target,
                  std::uintmax_t maxBytes, Answer* answer) override;
    // Queued requests run on threads of their own, each over a connection
    // of the session's pool; the window is served while one is collected.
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
