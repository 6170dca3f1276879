#include "platform/posix/curl_downloader.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/failure_cause.h"
#include "common/utf8_path.h"
#include "platform/posix/curl_failure.h"

namespace tessaly {

namespace {

// libcurl receives up to this much at once but hands the body over in pieces
// of at most 16 kB; they are gathered and written in blocks of the same size,
// a few writes per segment instead of hundreds.
constexpr long kCurlBufferSize = 512 * 1024;
constexpr std::size_t kWriteBlock = kCurlBufferSize;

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

bool isHttps(std::string_view url) {
    constexpr std::string_view kScheme = "https:";
    return equalsIgnoreAsciiCase(url.substr(0, kScheme.size()), kScheme);
}

// A transfer while its easy handle runs: the body on its way to the file.
struct Running {
    FetchTransfer* transfer = nullptr;
    CURL* easy = nullptr;
    curl_off_t maxBytes = 0;
    std::vector<char> block;  // received, not yet written
    curl_off_t written = 0;
    bool writeFailed = false;
    char error[CURL_ERROR_SIZE] = {};

    static size_t onWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Running*>(user);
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
                      std::fwrite(block.data(), 1, block.size(), transfer->file) != block.size();
        block.clear();
        return !writeFailed;
    }
};

class CurlTransport final : public FetchTransport {
public:
    CurlTransport(const DownloadPolicy& policy, const std::filesystem::path& extraCertificates)
        : policy_(policy) {
        initCurlOnce();
        multi_ = curl_multi_init();
        share_ = curl_share_init();
        if (multi_ == nullptr || share_ == nullptr) {
            throw std::runtime_error("libcurl kann nicht initialisiert werden");
        }
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        chooseTrustedCertificates(extraCertificates);
    }
    ~CurlTransport() override {
        for (auto& [easy, running] : running_) curl_multi_remove_handle(multi_, easy);
        for (CURL* easy : handles_) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi_);
        curl_share_cleanup(share_);
        if (trustedCopy_ >= 0) ::close(trustedCopy_);
    }
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // The pool keeps as many connections alive as may run to one server, and
    // one for another host, the probe's.
    void setConnectionLimit(int limit) override {
        limit_ = limit;
        applyConnectionLimit();
    }

    void start(FetchTransfer& transfer) override {
        CURL* easy = takeEasy();
        auto running = std::make_unique<Running>();
        running->transfer = &transfer;
        running->easy = easy;
        running->maxBytes = boundOf(transfer.maxBytes);
        running->block.reserve(kWriteBlock);
        curl_easy_setopt(easy, CURLOPT_URL, transfer.url.c_str());
        // Requests sent together to a server not yet known wait for the
        // connection being opened to it (HTTP/2 is spoken over TLS only).
        const bool overTls = isHttps(transfer.url);
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, overTls ? 1L : 0L);
        if (!overTls) serverAnswered();
        // Refuses an announced length over the bound before any byte is written.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, running->maxBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, running.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, running->error);
        curl_multi_add_handle(multi_, easy);
        running_.emplace(easy, std::move(running));
    }

    std::vector<FetchTransfer*> wait(std::chrono::milliseconds timeout) override {
        std::vector<FetchTransfer*> ended = std::exchange(cancelled_, {});
        perform(ended);
        if (ended.empty() && timeout.count() > 0) {
            curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
            perform(ended);
        }
        return ended;
    }

    void cancel(FetchTransfer& transfer) override {
        const auto it = std::find_if(running_.begin(), running_.end(), [&](const auto& entry) {
            return entry.second->transfer == &transfer;
        });
        if (it == running_.end()) return;
        release(it->first);
        cancelled_.push_back(&transfer);
    }

private:
    // The system's certificates come from its folder of them where it has
    // one: OpenSSL reads from there only the issuer a server's chain names,
    // where the system's bundle would be parsed whole (some 150
    // certificates, 30 ms of processor time) before the first connection
    // could be checked. Extra certificates come from their own file beside
    // the folder, read again for each new connection. Without a folder, the
    // bundle is the one file and libcurl keeps the store it builds from it
    // for every later connection; with extra certificates that file is a
    // copy of the bundle in memory with them appended.
    void chooseTrustedCertificates(const std::filesystem::path& extraFile) {
        CURL* probe = curl_easy_init();
        if (probe == nullptr) throw std::runtime_error("libcurl kann nicht initialisiert werden");
        const char* systemBundle = nullptr;
        const char* systemFolder = nullptr;
        curl_easy_getinfo(probe, CURLINFO_CAINFO, &systemBundle);
        curl_easy_getinfo(probe, CURLINFO_CAPATH, &systemFolder);
        const std::string bundle = systemBundle != nullptr ? systemBundle : "";
        const std::string folder = systemFolder != nullptr ? systemFolder : "";
        curl_easy_cleanup(probe);
        std::string extra;
        if (!extraFile.empty()) {
            extra = readAll(extraFile);
            if (extra.empty()) unreadableCertificates_ = utf8FromPath(extraFile);
        }
        if (isLookupFolder(folder)) {
            trustedFolder_ = folder;
            if (!extra.empty()) trustedFile_ = utf8FromPath(extraFile);
            return;
        }
        trustedFile_ = bundle;
        if (extra.empty()) return;
        const int copy = ::memfd_create("tessaly-trusted", MFD_CLOEXEC);
        const std::string trusted = (bundle.empty() ? "" : readAll(bundle)) + "\n" + extra;
        if (copy < 0 || !writeAll(copy, trusted)) {
            if (copy >= 0) ::close(copy);
            throw std::runtime_error("libcurl kann nicht initialisiert werden");
        }
        trustedCopy_ = copy;
        trustedFile_ = "/proc/self/fd/" + std::to_string(copy);
    }

    // A folder OpenSSL can look issuers up in holds them under the hashes of
    // their names ("5ed36f99.0"); an unprepared one would trust nobody.
    static bool isLookupFolder(const std::string& folder) {
        if (folder.empty()) return false;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= 10 && name[8] == '.' &&
                std::all_of(name.begin(), name.begin() + 8,
                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
                return true;
            }
        }
        return false;
    }

    static bool writeAll(int fd, const std::string& text) {
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::string readAll(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static const char* optionText(const std::string& text) {
        return text.empty() ? nullptr : text.c_str();
    }

    CURL* takeEasy() {
        if (!idle_.empty()) {
            CURL* easy = idle_.back();
            idle_.pop_back();
            return easy;
        }
        CURL* curl = curl_easy_init();
        if (curl == nullptr) throw std::runtime_error("libcurl kann nicht initialisiert werden");
        handles_.push_back(curl);
        curl_easy_setopt(curl, CURLOPT_SHARE, share_);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        // Neither a playlist line nor a redirect may reach local files.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaly/1.0 (libcurl)");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(policy_.connectTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(policy_.stallBytesPerSecond));
        // libcurl counts the stall time in whole seconds.
        curl_easy_setopt(
            curl, CURLOPT_LOW_SPEED_TIME,
            static_cast<long>(std::max<std::chrono::seconds::rep>(
                1, std::chrono::ceil<std::chrono::seconds>(policy_.stallTime).count())));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(policy_.totalTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kCurlBufferSize);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Running::onWrite);
        // Every encoding libcurl can decode is asked for, and a body sent
        // compressed unasked is decoded too: what is stored is plain.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl, CURLOPT_CAINFO, optionText(trustedFile_));
        curl_easy_setopt(curl, CURLOPT_CAPATH, optionText(trustedFolder_));
        return curl;
    }

    // Until a server has answered, one connection: the requests sent with
    // the first share it over HTTP/2, where each would open its own, and take
    // it in turn over HTTP/1.1, where it is free again sooner than a second
    // one would be ready.
    void applyConnectionLimit() {
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(answered_ ? limit_ : 1));
        curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(limit_ + 1));
    }

    void serverAnswered() {
        if (answered_) return;
        answered_ = true;
        applyConnectionLimit();
    }

    void release(CURL* easy) {
        curl_multi_remove_handle(multi_, easy);
        running_.erase(easy);
        idle_.push_back(easy);
    }

    // Lets every running transfer go as far as it can without waiting and
    // adds those that ended to `ended`.
    void perform(std::vector<FetchTransfer*>& ended) {
        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            ended.push_back(finish(message->easy_handle, message->data.result));
        }
    }

    FetchTransfer* finish(CURL* easy, CURLcode code) {
        Running& running = *running_.at(easy);
        FetchTransfer& transfer = *running.transfer;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &transfer.status);
        // The announced length counts the bytes as sent, compressed or not.
        curl_off_t expected = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        curl_off_t received = 0;
        curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
        const char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        transfer.contentType = type != nullptr ? type : "";
        const bool flushed = running.flush();
        transfer.complete = code == CURLE_OK && flushed && (expected < 0 || expected == received);
        if (!transfer.complete || transfer.status < 200 || transfer.status > 299) {
            transfer.failure = failureOf(running, code, flushed);
        }
        if (transfer.status != 0) serverAnswered();
        release(easy);
        return &transfer;
    }

    DownloadFailure failureOf(const Running& running, CURLcode code, bool flushed) const {
        DownloadFailure failure =
            curlFailure(running.easy, code, running.transfer->url, running.error);
        if (running.writeFailed || (code == CURLE_OK && !flushed)) {
            failure.kind = DownloadFailure::Kind::NotWritten;
        } else if (code == CURLE_WRITE_ERROR) {
            failure.kind = DownloadFailure::Kind::TooLarge;  // the write stopped at the bound
        }
        if (failure.kind == DownloadFailure::Kind::Untrusted && !unreadableCertificates_.empty()) {
            failure.detail = unreadableCertificateFile(unreadableCertificates_);
        }
        return failure;
    }

    DownloadPolicy policy_;
    int limit_ = 1;          // connections to one server
    bool answered_ = false;  // a server has answered: the limit holds
    // The file and the folder of trusted certificates; empty: none.
    std::string trustedFile_;
    std::string trustedFolder_;
    int trustedCopy_ = -1;                // the file, when it is the copy with extra ones
    std::string unreadableCertificates_;  // the extra file, when it cannot be read
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;     // DNS and TLS sessions, common to all handles
    std::vector<CURL*> idle_;     // easy handles ready for the next request
    std::vector<CURL*> handles_;  // all of them, for the cleanup
    std::map<CURL*, std::unique_ptr<Running>> running_;
    std::vector<FetchTransfer*> cancelled_;  // reported at the next wait
};

}  // namespace

CurlDownloader::CurlDownloader() : CurlDownloader(Options{}) {}

CurlDownloader::CurlDownloader(const Options& options)
    : FetchQueue(std::make_unique<CurlTransport>(options.policy, options.extraCertificates),
                 options) {}

}  // namespace tessaly
