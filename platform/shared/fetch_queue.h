#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_replacement.h"
#include "ports/download_policy.h"
#include "ports/downloader.h"

namespace tessaly {

// One request as a transport sees it: what to fetch and where its body goes,
// and, once the transport reports its end, how it ended.
struct FetchTransfer {
    std::string url;
    std::uintmax_t maxBytes = 0;  // a longer body ends the transfer, incomplete
    std::FILE* file = nullptr;
    // Filled in by the transport when it reports the end.
    long status = 0;          // the answer's status code; 0 without an answer
    bool complete = false;    // the whole body is in `file`
    std::string contentType;  // of a complete body; "" without one
    // Why it failed, when it did: incomplete, or not a 2xx answer.
    DownloadFailure failure;
};

// A system's way of running transfers side by side.
class FetchTransport {
public:
    virtual ~FetchTransport() = default;

    // No more than `limit` connections to one server.
    virtual void setConnectionLimit(int limit) = 0;
    // Begins `transfer`; it runs until `wait` reports its end.
    virtual void start(FetchTransfer& transfer) = 0;
    // Lets the running transfers go on for at most `timeout` (zero: as far as
    // they get without waiting) and returns those that ended meanwhile, each
    // once, sooner when one ends. The transport does not touch them again.
    virtual std::vector<FetchTransfer*> wait(std::chrono::milliseconds timeout) = 0;
    // Asks `transfer` to end soon; `wait` reports it, incomplete.
    virtual void cancel(FetchTransfer& transfer) = 0;
};

// What a system's downloader is built with.
struct DownloaderOptions {
    DownloadPolicy policy = kDownloadPolicy;
    // Called now and then while a transfer is waited for, so a window can repaint.
    std::function<void()> whileWaiting;
    // True once the program is closing: no wait lasts longer then.
    std::function<bool()> closing;
    // A PEM file of certificates trusted besides the system's; none when empty.
    std::filesystem::path extraCertificates;
};

// The downloader over any transport: the order of the queue, how many run at
// once, fewer after a 429 or 503, calls from inside `whileWaiting` refused,
// the bodies' files, nameless until their request is collected, and a close
// of the program that ends every wait at once.
class FetchQueue : public Downloader {
public:
    FetchQueue(std::unique_ptr<FetchTransport> transport, const DownloaderOptions& options);
    ~FetchQueue() override;
    FetchQueue(const FetchQueue&) = delete;
    FetchQueue& operator=(const FetchQueue&) = delete;

    bool download(const std::string& url, const std::filesystem::path& target,
                  std::uintmax_t maxBytes, Answer* answer) override;
    void setParallel(int limit) override;
    void queue(const std::string& url, const std::filesystem::path& target,
               std::uintmax_t maxBytes) override;
    [[nodiscard]] bool collect(Answer* answer) override;
    void dropQueued() override;
    [[nodiscard]] DownloadFailure lastFailure() const override { return lastFailure_; }

private:
    struct Request;

    void start(Request& request);
    void startWaiting();
    void step(std::chrono::milliseconds timeout);
    void ended(Request& request);
    void waitFor(Request& request);
    bool complete(Request& request, Answer* answer);
    void drop(const std::vector<Request*>& requests, bool serve);
    void dropAll(bool serve);
    void abandonAll(Request& waitedFor);
    void serveWindow();
    [[nodiscard]] bool closing() const;

    std::unique_ptr<FetchTransport> transport_;
    std::function<void()> whileWaiting_;
    std::function<bool()> closing_;
    // A stored body is written back like any other new file.
    WriteBackRule writeBack_;
    std::deque<std::unique_ptr<Request>> queued_;
    int limit_ = 1;
    int running_ = 0;
    bool busy_ = false;
    std::chrono::steady_clock::time_point lastServed_;
    DownloadFailure lastFailure_;
};

}  // namespace tessaly
