#include "platform/posix/curl_downloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "common/file_replacement.h"

namespace tessaly {

namespace {

// libcurl receives up to this much at once but hands the body over in pieces
// of at most 16 kB; they are gathered and written in blocks of the same size,
// a few writes per segment instead of hundreds.
constexpr long kCurlBufferSize = 512 * 1024;
constexpr std::size_t kWriteBlock = kCurlBufferSize;
constexpr auto kWaitingInterval = std::chrono::milliseconds(100);

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl kann nicht initialisiert werden");
        }
    });
}

curl_off_t boundOf(std::uintmax_t maxBytes) {
    return static_cast<curl_off_t>(
        std::min<std::uintmax_t>(maxBytes, std::numeric_limits<curl_off_t>::max()));
}

// One request: its body's file, its easy handle while it runs, and how it ended.
struct Transfer {
    std::string url;
    std::filesystem::path target;
    curl_off_t maxBytes = 0;
    std::string contentType;
    // Nameless until the transfer is complete, where the file system allows.
    std::unique_ptr<FileReplacement> file;
    CURL* easy = nullptr;
    std::vector<char> block;  // received, not yet written
    curl_off_t written = 0;
    bool writeFailed = false;
    // Started while others could run beside it: a server that refuses that
    // gets the request again once fewer run.
    bool mayRetry = false;
    bool done = false;
    bool ok = false;  // a complete 2xx body

    [[nodiscard]] bool started() const { return easy != nullptr || done; }

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t bytes = size * count;
        // A body past its bound is never written in full: the transfer ends here.
        if (self->written + static_cast<curl_off_t>(bytes) > self->maxBytes) return 0;
        if (self->block.size() + bytes > kWriteBlock && !self->flush()) return 0;
        self->block.insert(self->block.end(), data, data + bytes);
        self->written += static_cast<curl_off_t>(bytes);
        return bytes;
    }

    bool flush() {
        writeFailed = writeFailed ||
                      std::fwrite(block.data(), 1, block.size(), file->stream()) != block.size();
        block.clear();
        return !writeFailed;
    }

    void reset() {
        file.reset();
        block = {};
        written = 0;
        writeFailed = false;
    }
};

}  // namespace

struct CurlDownloader::Impl {
    Options options;
    // A stored body is written back like any other new file.
    WriteBackRule writeBack;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;     // DNS and TLS sessions, common to all handles
    std::vector<CURL*> idle;     // easy handles ready for the next request
    std::vector<CURL*> handles;  // all of them, for the cleanup
    std::deque<std::unique_ptr<Transfer>> queued;
    int limit = 1;
    int running = 0;
    bool busy = false;
    std::chrono::steady_clock::time_point lastWaiting;

    Impl() {
        multi = curl_multi_init();
        share = curl_share_init();
        if (multi == nullptr || share == nullptr) {
            throw std::runtime_error("libcurl kann nicht initialisiert werden");
        }
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        applyLimit();
    }
    ~Impl() {
        dropQueued();
        for (CURL* easy : handles) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Connections to one server never outnumber the requests that may run at
    // once; the pool keeps that many alive (and one for another host, the probe's).
    void applyLimit() const {
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limit));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(limit + 1));
    }

    CURL* takeEasy() {
        if (!idle.empty()) {
            CURL* easy = idle.back();
            idle.pop_back();
            return easy;
        }
        CURL* curl = curl_easy_init();
        if (curl == nullptr) throw std::runtime_error("libcurl kann nicht initialisiert werden");
        handles.push_back(curl);
        curl_easy_setopt(curl, CURLOPT_SHARE, share);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Neither a playlist line nor a redirect may reach local files.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaly/1.0 (libcurl)");
        const DownloadPolicy& policy = options.policy;
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(policy.connectTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(policy.stallBytesPerSecond));
        // libcurl counts the stall time in whole seconds.
        curl_easy_setopt(
            curl, CURLOPT_LOW_SPEED_TIME,
            static_cast<long>(std::max<std::chrono::seconds::rep>(
                1, std::chrono::ceil<std::chrono::seconds>(policy.stallTime).count())));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(policy.totalTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBufferSize);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
        return curl;
    }

    void start(Transfer& t) {
        t.file = std::make_unique<FileReplacement>(t.target, writeBack,
                                                   ReplacementOptions{.unnamed = true});
        if (!t.file->isOpen()) {
            t.done = true;
            return;
        }
        t.block.reserve(kWriteBlock);
        t.mayRetry = limit > 1;
        CURL* easy = takeEasy();
        curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
        // Refuses an announced length over the bound before any byte is written.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, t.maxBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_multi_add_handle(multi, easy);
        t.easy = easy;
        ++running;
    }

    void release(Transfer& t) {
        curl_multi_remove_handle(multi, t.easy);
        idle.push_back(std::exchange(t.easy, nullptr));
        --running;
    }

    void finish(Transfer& t, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t expected = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        const char* type = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_TYPE, &type);
        t.contentType = type != nullptr ? type : "";
        release(t);
        if ((status == 429 || status == 503) && t.mayRetry) {
            // Too many at once for this server: fewer from now on, and this
            // request again when its turn comes.
            limit = std::max(1, limit / 2);
            applyLimit();
            t.reset();
            return;
        }
        const bool flushed = t.flush();
        t.ok = code == CURLE_OK && flushed && status >= 200 && status <= 299 &&
               (expected < 0 || expected == t.written);
        t.done = true;
    }

    // Starts the oldest waiting requests while fewer than `limit` run.
    void startWaiting() {
        for (auto& t : queued) {
            if (running >= limit) return;
            if (!t->started()) start(*t);
        }
    }

    void readMessages() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            void* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            finish(*static_cast<Transfer*>(t), message->data.result);
        }
        startWaiting();
    }

    // Lets every running transfer go as far as it can without waiting: a
    // request just started is sent now, not when the next part is awaited.
    void drive() {
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        readMessages();
    }

    // Drives every running transfer until `t` has ended; the window is
    // served now and then meanwhile.
    void waitFor(Transfer& t) {
        while (!t.done) {
            if (!t.started() && running < limit) start(t);
            if (t.done) break;
            drive();
            if (t.done) break;
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(kWaitingInterval.count()), nullptr);
            serveWindow();
        }
    }

    void serveWindow() {
        if (!options.whileWaiting) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastWaiting < kWaitingInterval) return;
        lastWaiting = now;
        options.whileWaiting();
    }

    // Runs `t` to its end; its body is then named unless `t` failed.
    bool complete(Transfer& t, Answer* answer) {
        busy = true;
        lastWaiting = std::chrono::steady_clock::now();
        try {
            waitFor(t);
        } catch (...) {
            // The handler that failed may be the one that would collect the rest.
            busy = false;
            if (t.easy != nullptr) release(t);
            dropQueued();
            throw;
        }
        busy = false;
        if (!t.ok || !t.file->commit()) return false;
        if (answer != nullptr) answer->contentType = t.contentType;
        return true;
    }

    void dropQueued() {
        for (auto& t : queued) {
            if (t->easy != nullptr) release(*t);
        }
        queued.clear();
    }
};

CurlDownloader::CurlDownloader() : CurlDownloader(Options{}) {}

CurlDownloader::CurlDownloader(Options options) {
    initCurlOnce();
    impl_ = std::make_unique<Impl>();
    impl_->options = std::move(options);
}

CurlDownloader::~CurlDownloader() = default;

bool CurlDownloader::download(const std::string& url, const std::filesystem::path& target,
                              std::uintmax_t maxBytes, Answer* answer) {
    Impl& impl = *impl_;
    // whileWaiting may run handlers that download too; such a nested call
    // counts as "not available".
    if (impl.busy || target.empty()) return false;
    Transfer t;
    t.url = url;
    t.target = target;
    t.maxBytes = boundOf(maxBytes);
    impl.start(t);
    return impl.complete(t, answer);
}

void CurlDownloader::setParallel(int limit) {
    impl_->limit = std::max(1, limit);
    impl_->applyLimit();
}

void CurlDownloader::queue(const std::string& url, const std::filesystem::path& target,
                           std::uintmax_t maxBytes) {
    auto t = std::make_unique<Transfer>();
    t->url = url;
    t->target = target;
    t->maxBytes = boundOf(maxBytes);
    impl_->queued.push_back(std::move(t));
    impl_->startWaiting();
    if (!impl_->busy) impl_->drive();
}

bool CurlDownloader::collect(Answer* answer) {
    Impl& impl = *impl_;
    if (impl.busy || impl.queued.empty()) return false;
    // Stays first in the queue while it ends, so it is started first again
    // after a refusal.
    const bool ok = impl.complete(*impl.queued.front(), answer);
    impl.queued.pop_front();
    impl.startWaiting();
    impl.drive();
    return ok;
}

void CurlDownloader::dropQueued() {
    impl_->dropQueued();
}

}  // namespace tessaly
