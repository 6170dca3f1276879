#include "platform/shared/fetch_queue.h"

#include <algorithm>
#include <utility>

namespace tessaly {

namespace {

// How long a waiting call lets the transfers run before it serves the window.
constexpr auto kServeInterval = std::chrono::milliseconds(50);

}  // namespace

struct FetchQueue::Request : FetchTransfer {
    std::filesystem::path target;
    // Nameless until the request is collected, where the file system allows.
    std::unique_ptr<FileReplacement> body;
    bool running = false;
    bool done = false;
    bool dropped = false;
    // Started while others could run beside it: a server that refuses that
    // gets the request again once fewer run.
    bool mayRetry = false;

    [[nodiscard]] bool started() const { return running || done; }
    [[nodiscard]] bool ok() const { return complete && status >= 200 && status <= 299; }
};

FetchQueue::FetchQueue(std::unique_ptr<FetchTransport> transport, const DownloaderOptions& options)
    : transport_(std::move(transport)),
      whileWaiting_(options.whileWaiting),
      closing_(options.closing) {
    transport_->setConnectionLimit(limit_);
}

FetchQueue::~FetchQueue() {
    // The window may be gone by now.
    dropAll(false);
}

void FetchQueue::start(Request& request) {
    request.body = std::make_unique<FileReplacement>(request.target, writeBack_,
                                                     ReplacementOptions{.unnamed = true});
    request.status = 0;
    request.complete = false;
    request.contentType.clear();
    request.failure = {};
    if (!request.body->isOpen()) {
        request.done = true;
        return;
    }
    request.file = request.body->stream();
    request.mayRetry = limit_ > 1;
    request.running = true;
    ++running_;
    transport_->start(request);
}

// Starts the oldest waiting requests while fewer than the limit run.
void FetchQueue::startWaiting() {
    for (auto& request : queued_) {
        if (running_ >= limit_) return;
        if (!request->started()) start(*request);
    }
}

// Lets the transfers run for up to `timeout`, then starts what may start.
void FetchQueue::step(std::chrono::milliseconds timeout) {
    for (FetchTransfer* transfer : transport_->wait(timeout)) {
        ended(static_cast<Request&>(*transfer));
    }
    startWaiting();
}

void FetchQueue::ended(Request& request) {
    request.running = false;
    --running_;
    if ((request.status == 429 || request.status == 503) && request.mayRetry && !request.dropped) {
        // Too many at once for this server: fewer from now on, and this
        // request again when its turn comes.
        limit_ = std::max(1, limit_ / 2);
        transport_->setConnectionLimit(limit_);
        request.body.reset();
        return;
    }
    request.done = true;
}

// Runs the transfers until `request` has ended; the window is served now and
// then meanwhile. A close of the program abandons it and every queued request.
void FetchQueue::waitFor(Request& request) {
    for (;;) {
        if (closing()) {
            abandonAll(request);
            return;
        }
        if (request.done) return;
        if (!request.started() && running_ < limit_) start(request);
        if (request.done) continue;
        step(kServeInterval);
        if (request.done) continue;
        serveWindow();
    }
}

bool FetchQueue::closing() const {
    return closing_ && closing_();
}

// Ends `waitedFor` and every queued request as not available; they stay in
// the queue, each to be collected as a failure or dropped.
void FetchQueue::abandonAll(Request& waitedFor) {
    std::vector<Request*> requests{&waitedFor};
    for (auto& request : queued_) requests.push_back(request.get());
    drop(requests, false);
    for (Request* request : requests) request->complete = false;
}

void FetchQueue::serveWindow() {
    if (!whileWaiting_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastServed_ < kServeInterval) return;
    lastServed_ = now;
    whileWaiting_();
}

// Runs `request` to its end; its body is then named unless it failed.
bool FetchQueue::complete(Request& request, Answer* answer) {
    busy_ = true;
    lastServed_ = std::chrono::steady_clock::now();
    try {
        waitFor(request);
    } catch (...) {
        // The handler that failed may be the one that would collect the rest.
        drop({&request}, false);
        dropAll(false);
        busy_ = false;
        throw;
    }
    busy_ = false;
    if (!request.ok() || !request.body->commit()) {
        lastFailure_ = request.failure;
        // A body that arrived whole but could not be kept, or no file for it.
        if (lastFailure_.kind == DownloadFailure::Kind::None) {
            lastFailure_.kind = DownloadFailure::Kind::NotWritten;
        }
        lastFailure_.url = request.url;
        return false;
    }
    lastFailure_ = {};
    if (answer != nullptr) answer->contentType = request.contentType;
    return true;
}

// Ends `requests`; the window, when `serve`, is served until the transport
// has let go of them.
void FetchQueue::drop(const std::vector<Request*>& requests, bool serve) {
    for (Request* request : requests) {
        request->dropped = true;
        if (request->running) {
            transport_->cancel(*request);
        } else {
            request->done = true;  // never started again
        }
    }
    const auto anyRunning = [&requests] {
        return std::any_of(requests.begin(), requests.end(),
                           [](const Request* request) { return request->running; });
    };
    while (anyRunning()) {
        for (FetchTransfer* transfer : transport_->wait(kServeInterval)) {
            ended(static_cast<Request&>(*transfer));
        }
        if (serve) serveWindow();
    }
}

void FetchQueue::dropAll(bool serve) {
    std::vector<Request*> requests;
    for (auto& request : queued_) requests.push_back(request.get());
    drop(requests, serve);
    queued_.clear();
}

bool FetchQueue::download(const std::string& url, const std::filesystem::path& target,
                          std::uintmax_t maxBytes, Answer* answer) {
    // whileWaiting may run handlers that download too; such a nested call
    // counts as "not available".
    if (busy_ || target.empty()) return false;
    Request request;
    request.url = url;
    request.target = target;
    request.maxBytes = maxBytes;
    start(request);
    return complete(request, answer);
}

void FetchQueue::setParallel(int limit) {
    limit_ = std::max(1, limit);
    transport_->setConnectionLimit(limit_);
}

void FetchQueue::queue(const std::string& url, const std::filesystem::path& target,
                       std::uintmax_t maxBytes) {
    auto request = std::make_unique<Request>();
    request->url = url;
    request->target = target;
    request->maxBytes = maxBytes;
    queued_.push_back(std::move(request));
    startWaiting();
    // A request just started is sent now, not when the next part is awaited.
    if (!busy_) step(std::chrono::milliseconds(0));
}

bool FetchQueue::collect(Answer* answer) {
    // whileWaiting may run handlers that download too; such a nested call
    // counts as "not available".
    if (busy_ || queued_.empty()) return false;
    // It stays first in the queue while it ends, so that a refused request
    // is started first again.
    const bool ok = complete(*queued_.front(), answer);
    queued_.pop_front();
    step(std::chrono::milliseconds(0));
    return ok;
}

void FetchQueue::dropQueued() {
    // A handler run by whileWaiting must not pull the queue from under the
    // request being waited for.
    if (busy_) return;
    busy_ = true;
    try {
        dropAll(true);
    } catch (...) {
        busy_ = false;
        dropAll(false);
        throw;
    }
    busy_ = false;
}

}  // namespace tessaly
