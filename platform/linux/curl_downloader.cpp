#include "platform/linux/curl_downloader.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "common/file_replacement.h"

namespace tessaly {

namespace {

constexpr std::size_t kFileBufferSize = 256 * 1024;
constexpr long kCurlBufferSize = 128 * 1024;
constexpr auto kWaitingInterval = std::chrono::milliseconds(100);

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("libcurl kann nicht initialisiert werden");
        }
    });
}

}  // namespace

struct CurlDownloader::Impl {
    Options options;
    CURL* curl = nullptr;
    bool busy = false;

    // State of the transfer in progress.
    FILE* file = nullptr;
    curl_off_t written = 0;
    std::chrono::steady_clock::time_point lastWaiting;
    std::exception_ptr callbackError;

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t bytes = size * count;
        if (std::fwrite(data, 1, bytes, self->file) != bytes) return 0;
        self->written += static_cast<curl_off_t>(bytes);
        return bytes;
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
        callbackError = nullptr;
        lastWaiting = std::chrono::steady_clock::now();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        const CURLcode code = curl_easy_perform(curl);
        if (callbackError) return false;
        if (code != CURLE_OK) return false;

        const char* scheme = nullptr;
        curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme);
        const std::string_view schemeText = scheme != nullptr ? scheme : "";
        if (schemeText == "HTTP" || schemeText == "HTTPS" || schemeText == "http" ||
            schemeText == "https") {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            if (status < 200 || status > 299) return false;
        }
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
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // A server must not redirect us into the local file system.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaly/1.0 (libcurl)");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, impl->options.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, impl->options.lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, impl->options.lowSpeedSeconds);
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

    FileReplacement part(target, kFileBufferSize);
    if (!part.isOpen()) return false;
    impl.file = part.stream();

    impl.busy = true;
    const bool transferred = impl.transfer(url);
    impl.busy = false;
    impl.file = nullptr;

    const bool ok = transferred && part.commit();
    if (impl.callbackError) std::rethrow_exception(std::exchange(impl.callbackError, nullptr));
    return ok;
}

}  // namespace tessaly
