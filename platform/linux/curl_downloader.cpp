#include "platform/linux/curl_downloader.h"

#include <chrono>
#include <cstdio>
#include <exception>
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

}  // namespace

struct CurlDownloader::Impl {
    Options options;
    CURL* curl = nullptr;
    bool busy = false;

    // State of the transfer in progress.
    int fd = -1;
    curl_off_t written = 0;
    std::vector<char> block;  // received, not yet written
    bool writeFailed = false;
    std::chrono::steady_clock::time_point lastWaiting;
    std::exception_ptr callbackError;

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t bytes = size * count;
        if (self->block.size() + bytes > kWriteBlock && !self->flush()) return 0;
        self->block.insert(self->block.end(), data, data + bytes);
        self->written += static_cast<curl_off_t>(bytes);
        return bytes;
    }

    bool flush() {
        writeFailed = writeFailed || !writeAll(fd, block.data(), block.size());
        block.clear();
        return !writeFailed;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Impl*>(user);
        if (!self->options.whileWaiting) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - self->lastWaiting < kWaitingInterval) return 0;
        self->lastWaiting = now;
        try {
            self->options.whileWaiting();
        } catch (...) {
            // An exception must not unwind through libcurl: abort the
            // transfer and rethrow once curl has returned.
            self->callbackError = std::current_exception();
            return 1;
        }
        return 0;
    }

    bool transfer(const std::string& url) {
        written = 0;
        block.clear();
        block.reserve(kWriteBlock);
        writeFailed = false;
        callbackError = nullptr;
        lastWaiting = std::chrono::steady_clock::now();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        const CURLcode code = curl_easy_perform(curl);
        if (callbackError || code != CURLE_OK || !flush()) return false;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) return false;
        curl_off_t expected = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        return expected < 0 || expected == written;
    }
};

CurlDownloader::CurlDownloader() : CurlDownloader(Options{}) {}

CurlDownloader::CurlDownloader(Options options) : impl_(std::make_unique<Impl>()) {
    initCurlOnce();
    impl_->options = std::move(options);
    CURL* curl = curl_easy_init();
    if (curl == nullptr) throw std::runtime_error("libcurl kann nicht initialisiert werden");
    impl_->curl = curl;

    Impl* impl = impl_.get();
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Neither a playlist line nor a redirect may reach local files.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaly/1.0 (libcurl)");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, impl->options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, impl->options.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, impl->options.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, impl->options.totalTimeoutMilliseconds);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, impl);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, impl);
}

CurlDownloader::~CurlDownloader() {
    if (impl_ && impl_->curl != nullptr) curl_easy_cleanup(impl_->curl);
}

bool CurlDownloader::download(const std::string& url, const std::filesystem::path& target) {
    Impl& impl = *impl_;
    // whileWaiting may run handlers that download too; one handle cannot run
    // two transfers, so such a nested call counts as "not available".
    if (impl.busy || target.empty()) return false;

    BodyFile file(target);
    if (file.fd() < 0) return false;

    impl.fd = file.fd();
    impl.busy = true;
    const bool transferred = impl.transfer(url);
    impl.busy = false;
    impl.fd = -1;

    const bool ok = transferred && file.commit();
    if (impl.callbackError) std::rethrow_exception(std::exchange(impl.callbackError, nullptr));
    return ok;
}

}  // namespace tessaly
