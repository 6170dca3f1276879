#include "platform/windows/winhttp_downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

#include <winhttp.h>  // after windows.h, which it needs

#include "common/failure_cause.h"
#include "common/utf8_path.h"
#include "platform/windows/extra_trust.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/winhttp_failure.h"

namespace tessaly {
namespace {

constexpr DWORD kChunkSize = 128 * 1024;

// Closes a WinHTTP handle when it goes out of scope.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    [[nodiscard]] HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

int millis(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

struct UrlParts {
    std::wstring host;
    std::wstring pathAndQuery;
    INTERNET_PORT port = 0;
    bool secure = false;
};

bool crack(const std::wstring& url, UrlParts& parts) {
    URL_COMPONENTS components{};
    components.dwStructSize = sizeof components;
    components.dwHostNameLength = static_cast<DWORD>(-1);
    components.dwUrlPathLength = static_cast<DWORD>(-1);
    components.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &components)) {
        return false;
    }
    if (components.nScheme != INTERNET_SCHEME_HTTP && components.nScheme != INTERNET_SCHEME_HTTPS) {
        return false;
    }
    parts.host.assign(components.lpszHostName, components.dwHostNameLength);
    parts.pathAndQuery.assign(components.lpszUrlPath, components.dwUrlPathLength);
    parts.pathAndQuery.append(components.lpszExtraInfo, components.dwExtraInfoLength);
    if (parts.pathAndQuery.empty()) parts.pathAndQuery = L"/";
    parts.port = components.nPort;
    parts.secure = components.nScheme == INTERNET_SCHEME_HTTPS;
    return !parts.host.empty();
}

// The answer's header `which` (WINHTTP_QUERY_*); "" without one.
std::string header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    text.resize(size / sizeof(wchar_t));
    return narrow(text);
}

// Keeps the WINHTTP_CALLBACK_STATUS_FLAG_* of a refused certificate in the
// DWORD the request's context points at.
void CALLBACK noteSecureFailure(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                DWORD infoLength) {
    if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && context != 0 && info != nullptr &&
        infoLength >= sizeof(DWORD)) {
        *reinterpret_cast<DWORD*>(context) = *static_cast<const DWORD*>(info);
    }
}

// What the user set up in the system's internet options.
struct UserProxy {
    std::wstring proxy;   // a fixed proxy ("host:port" or a list per scheme)
    std::wstring bypass;  // hosts reached without it
    bool automatic = false;
    std::wstring configUrl;  // the proxy script, when one is set
};

UserProxy userProxy() {
    UserProxy user;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return user;
    const auto take = [](LPWSTR text) {
        std::wstring value = text != nullptr ? text : L"";
        if (text != nullptr) GlobalFree(text);
        return value;
    };
    user.proxy = take(config.lpszProxy);
    user.bypass = take(config.lpszProxyBypass);
    user.configUrl = take(config.lpszAutoConfigUrl);
    user.automatic = config.fAutoDetect || !user.configUrl.empty();
    return user;
}

// A session that takes the system's proxy settings. A fixed proxy of the
// user's is named to WinHTTP directly. Otherwise WinHTTP finds the proxy
// itself (automatic proxy, Windows 8.1 and later); before that, the
// session takes WinHTTP's own setting and `perRequest` tells the caller to
// ask the user's proxy script for each request.
HINTERNET openSession(const UserProxy& user, bool& perRequest) {
    perRequest = false;
    if (!user.proxy.empty() && !user.automatic) {
        return WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_NAMED_PROXY, user.proxy.c_str(),
                           user.bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : user.bypass.c_str(), 0);
    }
    if (HINTERNET session = WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
        return session;
    }
    perRequest = user.automatic;
    return WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                       WINHTTP_NO_PROXY_BYPASS, 0);
}

class WinHttpTransport final : public FetchTransport {
public:
    WinHttpTransport(const DownloadPolicy& policy, const std::filesystem::path& extraCertificates)
        : policy_(policy) {
        user_ = userProxy();
        session_ = openSession(user_, proxyPerRequest_);
        if (session_ == nullptr) {
            throw std::runtime_error("WinHTTP kann nicht initialisiert werden");
        }
        WinHttpSetTimeouts(session_, millis(policy.connectTimeout), millis(policy.connectTimeout),
                           millis(policy.stallTime), millis(policy.stallTime));
        // Compressed answers are asked for and decoded (Windows 8.1 and
        // later): what is stored is plain.
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(session_, WINHTTP_OPTION_DECOMPRESSION, &decompression,
                         sizeof decompression);
        // HTTP/2 where the server offers it over TLS (Windows 10 1607 and
        // later; refused as an unknown option before).
        DWORD http2 = WINHTTP_PROTOCOL_FLAG_HTTP2;
        WinHttpSetOption(session_, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &http2, sizeof http2);
        if (!extraCertificates.empty()) {
            extraTrust_ = std::make_unique<ExtraTrust>(extraCertificates);
            if (!extraTrust_->loaded()) {
                unreadableCertificates_ = utf8FromPath(extraCertificates);
                extraTrust_.reset();
            }
        }
    }
    ~WinHttpTransport() override {
        for (auto& [transfer, worker] : workers_) {
            worker->cancelled = true;
            worker->thread.join();
        }
        WinHttpCloseHandle(session_);
    }
    WinHttpTransport(const WinHttpTransport&) = delete;
    WinHttpTransport& operator=(const WinHttpTransport&) = delete;

    void setConnectionLimit(int limit) override {
        DWORD connections = static_cast<DWORD>(limit);
        WinHttpSetOption(session_, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections,
                         sizeof connections);
        WinHttpSetOption(session_, WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections,
                         sizeof connections);
    }

    // Each transfer runs on a thread of its own, over a connection of the
    // session's pool.
    void start(FetchTransfer& transfer) override {
        auto worker = std::make_unique<Worker>();
        Worker& running = *worker;
        workers_.emplace(&transfer, std::move(worker));
        running.thread = std::thread([this, &transfer, &running] {
            try {
                transfer.complete = fetch(transfer, running.cancelled);
            } catch (...) {
                transfer.complete = false;  // nothing may leave the worker; the request failed
            }
            const std::lock_guard lock(mutex_);
            ended_.push_back(&transfer);
            endedSignal_.notify_all();
        });
    }

    std::vector<FetchTransfer*> wait(std::chrono::milliseconds timeout) override {
        std::vector<FetchTransfer*> ended;
        {
            std::unique_lock lock(mutex_);
            endedSignal_.wait_for(lock, timeout, [this] { return !ended_.empty(); });
            ended.swap(ended_);
        }
        for (FetchTransfer* transfer : ended) {
            const auto it = workers_.find(transfer);
            it->second->thread.join();
            workers_.erase(it);
        }
        return ended;
    }

    // The worker ends between two chunks of the body.
    void cancel(FetchTransfer& transfer) override {
        if (const auto it = workers_.find(&transfer); it != workers_.end()) {
            it->second->cancelled = true;
        }
    }

private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> cancelled{false};
    };

    // Gives `request` the proxy the user's proxy script names for `url`; a
    // script that cannot be found or run leaves the session's setting.
    void applyProxyScript(HINTERNET request, const std::wstring& url) const {
        WINHTTP_AUTOPROXY_OPTIONS automatic{};
        automatic.fAutoLogonIfChallenged = TRUE;
        if (user_.configUrl.empty()) {
            automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            automatic.lpszAutoConfigUrl = user_.configUrl.c_str();
        }
        WINHTTP_PROXY_INFO proxy{};
        if (!WinHttpGetProxyForUrl(session_, url.c_str(), &automatic, &proxy)) return;
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
        if (proxy.lpszProxy != nullptr) GlobalFree(proxy.lpszProxy);
        if (proxy.lpszProxyBypass != nullptr) GlobalFree(proxy.lpszProxyBypass);
    }

    // Sends the request and writes a 2xx body of at most `maxBytes` to the
    // transfer's file; true when the body is complete. Ends between chunks
    // once `cancelled`.
    bool fetch(FetchTransfer& transfer, const std::atomic<bool>& cancelled) const {
        DWORD secureFlags = 0;
        // Notes why the transfer failed: WinHTTP's error of the call that
        // failed, 0 when the answer did.
        const auto failed = [&transfer, &secureFlags](DWORD error) {
            transfer.failure = winHttpFailure(transfer.url, error, secureFlags,
                                              static_cast<DWORD>(transfer.status));
            return false;
        };
        const auto failedAs = [&transfer](DownloadFailure::Kind kind) {
            transfer.failure = {.kind = kind, .url = transfer.url};
            return false;
        };
        const auto failedToAsk = [this, &transfer, &failed](DWORD error) {
            failed(error);
            if (transfer.failure.kind == DownloadFailure::Kind::Untrusted &&
                !unreadableCertificates_.empty()) {
                transfer.failure.detail = unreadableCertificateFile(unreadableCertificates_);
            }
            return false;
        };
        const std::wstring wideUrl = widen(transfer.url);
        UrlParts parts;
        if (!crack(wideUrl, parts)) return failed(GetLastError());
        const InternetHandle connection(
            WinHttpConnect(session_, parts.host.c_str(), parts.port, 0));
        if (!connection) return failed(GetLastError());
        const InternetHandle request(WinHttpOpenRequest(
            connection.get(), L"GET", parts.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
            WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return failed(GetLastError());
        if (proxyPerRequest_) applyProxyScript(request.get(), wideUrl);
        // What a refused certificate is refused for.
        auto context = reinterpret_cast<DWORD_PTR>(&secureFlags);
        WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
        WinHttpSetStatusCallback(request.get(), &noteSecureFailure,
                                 WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
        const std::wstring server = parts.host + L":" + std::to_wstring(parts.port);
        // A server whose certificate the extra file vouched for before is
        // asked without the check of the root at once, and checked below.
        bool vouching = extraTrust_ && parts.secure && extraTrust_->accepted(server);
        if (vouching) leaveOutRootCheck(request.get());
        if (!sendAndReceive(request.get())) {
            const DWORD error = GetLastError();
            if (vouching || !extraTrust_ || !mayBeUnknownRoot(error, secureFlags)) {
                return failedToAsk(error);
            }
            vouching = true;
            secureFlags = 0;
            leaveOutRootCheck(request.get());
            if (!sendAndReceive(request.get())) return failedToAsk(GetLastError());
        }
        if (vouching) {
            if (!extraTrustVouches(request.get()))
                return failedAs(DownloadFailure::Kind::Untrusted);
            extraTrust_->accept(server);
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(
                request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return failed(GetLastError());
        }
        transfer.status = static_cast<long>(status);
        if (status < 200 || status > 299) return failed(0);
        wchar_t lengthText[32] = {};
        size = sizeof lengthText;
        long long expected = -1;
        if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                                WINHTTP_HEADER_NAME_BY_INDEX, lengthText, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            expected = _wtoi64(lengthText);
        }
        // A compressed body is longer decoded than announced.
        const bool decoded = !header(request.get(), WINHTTP_QUERY_CONTENT_ENCODING).empty();
        // Refused before any byte is written when the announced length is over the bound.
        if (expected > 0 && static_cast<std::uintmax_t>(expected) > transfer.maxBytes) {
            return failedAs(DownloadFailure::Kind::TooLarge);
        }

        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + policy_.totalTimeout;
        // Silence is the session's receive timeout; a trickle is this.
        StallWatch pace(policy_, start);
        std::string buffer(kChunkSize, '\0');
        long long received = 0;
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(request.get(), buffer.data(), kChunkSize, &read)) {
                return failed(GetLastError());
            }
            if (read == 0) break;
            // A body past its bound is never written in full: the transfer ends here.
            if (static_cast<std::uintmax_t>(received) + read > transfer.maxBytes) {
                return failedAs(DownloadFailure::Kind::TooLarge);
            }
            if (std::fwrite(buffer.data(), 1, read, transfer.file) != read) {
                return failedAs(DownloadFailure::Kind::NotWritten);
            }
            received += read;
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline || pace.stalled(read, now) || cancelled) {
                return failedAs(DownloadFailure::Kind::Timeout);
            }
        }
        if (!decoded && expected >= 0 && expected != received) return failed(0);
        transfer.contentType = header(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
        return true;
    }

    // Redirects may not leave http and https; WinHTTP follows no others.
    static bool sendAndReceive(HINTERNET request) {
        return WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                  WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
               WinHttpReceiveResponse(request, nullptr);
    }

    // A refusal that may be one of a certificate for its unknown root
    // (Wine says only that the secure channel failed). Asked again without
    // that check, a refusal for anything else comes back.
    static bool mayBeUnknownRoot(DWORD error, DWORD secureFlags) {
        return error == ERROR_WINHTTP_SECURE_INVALID_CA ||
               error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
               (error == ERROR_WINHTTP_SECURE_FAILURE &&
                (secureFlags == 0 || (secureFlags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0));
    }

    static void leaveOutRootCheck(HINTERNET request) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
    }

    // Whether the extra file vouches for the certificate of the server
    // that answered `request`. WinHTTP has checked its name and dates.
    bool extraTrustVouches(HINTERNET request) const {
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof certificate;
        if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
            certificate == nullptr) {
            return false;
        }
        const bool vouched = extraTrust_->vouchesFor(certificate);
        CertFreeCertificateContext(certificate);
        return vouched;
    }

    DownloadPolicy policy_;
    HINTERNET session_ = nullptr;
    std::unique_ptr<ExtraTrust> extraTrust_;  // none without a readable extra file
    std::string unreadableCertificates_;      // the extra file, when it gave nothing
    UserProxy user_;
    bool proxyPerRequest_ = false;
    std::map<FetchTransfer*, std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable endedSignal_;
    std::vector<FetchTransfer*> ended_;  // by the workers, until the next wait
};

}  // namespace

WinHttpDownloader::WinHttpDownloader() : WinHttpDownloader(Options{}) {}

WinHttpDownloader::WinHttpDownloader(const Options& options)
    : FetchQueue(std::make_unique<WinHttpTransport>(options.policy, options.extraCertificates),
                 options) {}

}  // namespace tessaly
