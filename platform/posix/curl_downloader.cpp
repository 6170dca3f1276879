#include "platform/posix/curl_downloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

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

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The body's file, nameless until the transfer is complete: an unnamed file
// in the target's folder (O_TMPFILE) that is linked under the target's name,
// so a process killed mid-transfer leaves nothing behind. Where the file
// system has no unnamed files, or the target exists and must be replaced,
// a named "<target>.part-XXXXXX" is renamed over the target instead.
class BodyFile {
public:
    explicit BodyFile(const std::filesystem::path& target) : target_(target) {
        const std::filesystem::path folder = target.parent_path();
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0) fd_ = createNamed(tempName_);
    }
    ~BodyFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!tempName_.empty()) ::unlink(tempName_.c_str());
    }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

    // Puts the complete body under the target's name; false leaves no new file.
    [[nodiscard]] bool commit() {
        // An unnamed file is linked while its descriptor is still open.
        const bool unnamed = tempName_.empty();
        bool ok = !unnamed || linkUnnamed();
        const bool linkedTarget = ok && unnamed && tempName_.empty();
        ok = ::close(std::exchange(fd_, -1)) == 0 && ok;
        if (!ok) {
            if (linkedTarget) ::unlink(target_.c_str());
            return false;
        }
        if (tempName_.empty()) return true;
        if (std::rename(tempName_.c_str(), target_.c_str()) != 0) return false;
        tempName_.clear();
        return true;
    }

private:
    std::string randomName() const {
        static constexpr std::string_view kChars =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static thread_local std::minstd_rand random(std::random_device{}());
        std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
        std::string name = target_.string() + ".part-";
        for (int i = 0; i < 6; ++i) name += kChars[pick(random)];
        return name;
    }

    // Unlike mkstemp the file gets the usual 0666 & ~umask permissions, so
    // the stored file looks like any other.
    int createNamed(std::string& name) const {
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = randomName();
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) return fd;
            if (errno != EEXIST) break;
        }
        name.clear();
        return -1;
    }

    // Links the unnamed file as the target, or under a free temporary name
    // when a target exists, which the rename in commit then replaces whole.
    bool linkUnnamed() {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        const auto linkAs = [&self](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        };
        if (linkAs(target_.string())) return true;
        for (int attempt = 0; attempt < 100 && errno == EEXIST; ++attempt) {
            std::string name = randomName();
            if (linkAs(name)) {
                tempName_ = std::move(name);
                return true;
            }
        }
        return false;
    }

    std::filesystem::path target_;
    std::string tempName_;
    int fd_ = -1;
};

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
    std::unique_ptr<BodyFile> file;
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
        writeFailed = writeFailed || !writeAll(file->fd(), block.data(), block.size());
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
        t.file = std::make_unique<BodyFile>(t.target);
        if (t.file->fd() < 0) {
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

    // Drives every running transfer until `t` has ended; the window is
    // served now and then meanwhile.
    void waitFor(Transfer& t) {
        while (!t.done) {
            if (!t.started() && running < limit) start(t);
            if (t.done) break;
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            readMessages();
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
}

bool CurlDownloader::collect(Answer* answer) {
    Impl& impl = *impl_;
    if (impl.busy || impl.queued.empty()) return false;
    // Stays first in the queue while it ends, so it is started first again
    // after a refusal.
    const bool ok = impl.complete(*impl.queued.front(), answer);
    impl.queued.pop_front();
    impl.startWaiting();
    return ok;
}

void CurlDownloader::dropQueued() {
    impl_->dropQueued();
}

}  // namespace tessaly
