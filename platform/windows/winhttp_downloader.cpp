#include "platform/windows/winhttp_downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include <windows.h>

#include <winhttp.h>  // after windows.h, which it needs

#include "common/file_replacement.h"
#include "platform/windows/wide_text.h"

namespace tessaly {
namespace {

constexpr DWORD kChunkSize = 128 * 1024;
// How often the window is served while a queued request is waited for.
constexpr auto kServeInterval = std::chrono::milliseconds(50);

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

// The answer's Content-Type header; "" without one.
std::string contentType(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (size == 0) return {};
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX,
                             text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
        return {};
    }
    text.resize(size / sizeof(wchar_t));
    return narrow(text);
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

// A queued request. Its transfer runs on a thread of its own into a new
// file, which gets the target's name only when it is collected.
struct Job {
    std::string url;
    std::filesystem::path target;
    std::uintmax_t maxBytes = 0;
    std::unique_ptr<FileReplacement> body;
    std::thread worker;
    std::atomic<bool> cancelled{false};
    bool started = false;
    // Under the downloader's mutex while the worker runs.
    bool done = false;
    bool ok = false;
    DWORD status = 0;
    Downloader::Answer answer;
    // Started while others could run beside it: a server that refuses that
    // gets the request again once fewer run.
    bool mayRetry = false;

    // Waits for the worker and ends the new file; true when it replaced the
    // target.
    bool finish(bool keep) {
        if (worker.joinable()) worker.join();
        const bool replaced = body && keep && body->commit();
        body.reset();
        return replaced;
    }
};

}  // namespace

struct WinHttpDownloader::Impl {
    Options options;
    // A stored body is written back like any other new file.
    WriteBackRule writeBack;
    HINTERNET session = nullptr;
    UserProxy user;
    bool proxyPerRequest = false;
    bool busy = false;
    int limit = 1;
    std::deque<std::unique_ptr<Job>> queued;
    std::mutex mutex;
    std::condition_variable jobDone;

    // Connections to one server never outnumber the requests that may run at once.
    void applyLimit() const {
        DWORD connections = static_cast<DWORD>(limit);
        WinHttpSetOption(session, WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections,
                         sizeof connections);
        WinHttpSetOption(session, WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections,
                         sizeof connections);
    }

    void start(Job& job) {
        job.started = true;
        job.mayRetry = limit > 1;
        job.body = std::make_unique<FileReplacement>(job.target, writeBack,
                                                     ReplacementOptions{.unnamed = true});
        if (!job.body->isOpen()) {
            const std::lock_guard lock(mutex);
            job.done = true;
            return;
        }
        job.worker = std::thread([this, &job] {
            DWORD status = 0;
            Answer answer;
            bool ok = false;
            try {
                ok = transfer(job.url, job.body->stream(), job.maxBytes, &answer, status,
                              &job.cancelled);
            } catch (...) {
                ok = false;  // nothing may leave the worker; the request failed
            }
            const std::lock_guard lock(mutex);
            job.ok = ok;
            job.status = status;
            job.answer = std::move(answer);
            job.done = true;
            jobDone.notify_all();
        });
    }

    // Starts the oldest waiting requests while fewer than `limit` run.
    void startWaiting() {
        int running = 0;
        {
            const std::lock_guard lock(mutex);
            for (const auto& job : queued) running += job->started && !job->done;
        }
        for (const auto& job : queued) {
            if (running >= limit) break;
            if (job->started) continue;
            start(*job);
            ++running;
        }
    }

    // Waits for `job` while the window is served; false when the server
    // refused it beside others and it waits to be asked again.
    bool waitFor(Job& job) {
        for (;;) {
            startWaiting();
            {
                std::unique_lock lock(mutex);
                if (jobDone.wait_for(lock, kServeInterval, [&job] { return job.done; })) break;
            }
            if (options.whileWaiting) options.whileWaiting();
        }
        if ((job.status == 429 || job.status == 503) && job.mayRetry) {
            (void)job.finish(false);
            limit = std::max(1, limit / 2);
            applyLimit();
            const std::lock_guard lock(mutex);
            job.started = false;
            job.done = false;
            return false;
        }
        return true;
    }

    // Ends every queued request; the window, when `serve`, is served while
    // transfers end.
    void dropQueued(bool serve) {
        for (const auto& job : queued) job->cancelled = true;
        for (const auto& job : queued) {
            for (;;) {
                std::unique_lock lock(mutex);
                if (!job->started ||
                    jobDone.wait_for(lock, kServeInterval, [&job] { return job->done; })) {
                    break;
                }
                lock.unlock();
                if (serve && options.whileWaiting) options.whileWaiting();
            }
            (void)job->finish(false);
        }
        queued.clear();
    }

    // Gives `request` the proxy the user's proxy script names for `url`; a
    // script that cannot be found or run leaves the session's setting.
    void applyProxyScript(HINTERNET request, const std::wstring& url) const {
        WINHTTP_AUTOPROXY_OPTIONS automatic{};
        automatic.fAutoLogonIfChallenged = TRUE;
        if (user.configUrl.empty()) {
            automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags =
                WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        } else {
            automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            automatic.lpszAutoConfigUrl = user.configUrl.c_str();
        }
        WINHTTP_PROXY_INFO proxy{};
        if (!WinHttpGetProxyForUrl(session, url.c_str(), &automatic, &proxy)) return;
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
        if (proxy.lpszProxy != nullptr) GlobalFree(proxy.lpszProxy);
        if (proxy.lpszProxyBypass != nullptr) GlobalFree(proxy.lpszProxyBypass);
    }

    // Sends the request and writes a 2xx body of at most `maxBytes` to
    // `file`; true when the body is complete. `status` receives the
    // answer's status code. A transfer on a worker thread (`cancelled` set)
    // must not serve the window; it ends between chunks once cancelled.
    bool transfer(const std::string& url, std::FILE* file, std::uintmax_t maxBytes, Answer* answer,
                  DWORD& status, const std::atomic<bool>* cancelled) {
        const std::wstring wideUrl = widen(url);
        UrlParts parts;
        if (!crack(wideUrl, parts)) return false;
        const InternetHandle connection(WinHttpConnect(session, parts.host.c_str(), parts.port, 0));
        if (!connection) return false;
        const InternetHandle request(WinHttpOpenRequest(
            connection.get(), L"GET", parts.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
            WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0));
        if (!request) return false;
        if (proxyPerRequest) applyProxyScript(request.get(), wideUrl);
        // Redirects may not leave http and https; WinHTTP follows no others.
        if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr)) {
            return false;
        }
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(
                request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
            status < 200 || status > 299) {
            return false;
        }
        wchar_t lengthText[32] = {};
        size = sizeof lengthText;
        long long expected = -1;
        if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                                WINHTTP_HEADER_NAME_BY_INDEX, lengthText, &size,
                                WINHTTP_NO_HEADER_INDEX)) {
            expected = _wtoi64(lengthText);
        }
        // Refused before any byte is written when the announced length is over the bound.
        if (expected > 0 && static_cast<std::uintmax_t>(expected) > maxBytes) return false;

        const DownloadPolicy& policy = options.policy;
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + policy.totalTimeout;
        // Silence is the session's receive timeout; a trickle is this.
        StallWatch pace(policy, start);
        std::string buffer(kChunkSize, '\0');
        long long received = 0;
        for (;;) {
            DWORD read = 0;
            if (!WinHttpReadData(request.get(), buffer.data(), kChunkSize, &read)) return false;
            if (read == 0) break;
            // A body past its bound is never written in full: the transfer ends here.
            if (static_cast<std::uintmax_t>(received) + read > maxBytes) return false;
            if (std::fwrite(buffer.data(), 1, read, file) != read) return false;
            received += read;
            const auto now = std::chrono::steady_clock::now();
            if (now > deadline || pace.stalled(read, now)) return false;
            if (cancelled != nullptr) {
                if (*cancelled) return false;
            } else if (options.whileWaiting) {
                options.whileWaiting();
            }
        }
        if (expected >= 0 && expected != received) return false;
        if (answer != nullptr) answer->contentType = contentType(request.get());
        return true;
    }
};

WinHttpDownloader::WinHttpDownloader() : WinHttpDownloader(Options{}) {}

WinHttpDownloader::WinHttpDownloader(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    impl_->user = userProxy();
    impl_->session = openSession(impl_->user, impl_->proxyPerRequest);
    if (impl_->session == nullptr) {
        throw std::runtime_error("WinHTTP kann nicht initialisiert werden");
    }
    const DownloadPolicy& policy = impl_->options.policy;
    WinHttpSetTimeouts(impl_->session, millis(policy.connectTimeout), millis(policy.connectTimeout),
                       millis(policy.stallTime), millis(policy.stallTime));
}

WinHttpDownloader::~WinHttpDownloader() {
    if (!impl_) return;
    // The window may be gone by now.
    impl_->dropQueued(false);
    if (impl_->session != nullptr) WinHttpCloseHandle(impl_->session);
}

bool WinHttpDownloader::download(const std::string& url, const std::filesystem::path& target,
                                 std::uintmax_t maxBytes, Answer* answer) {
    Impl& impl = *impl_;
    // whileWaiting may run handlers that download too; such a nested call
    // counts as "not available".
    if (impl.busy || target.empty()) return false;

    FileReplacement body(target, impl.writeBack, ReplacementOptions{.unnamed = true});
    if (!body.isOpen()) return false;

    impl.busy = true;
    bool ok = false;
    try {
        DWORD status = 0;
        ok = impl.transfer(url, body.stream(), maxBytes, answer, status, nullptr);
    } catch (...) {
        impl.busy = false;
        throw;
    }
    impl.busy = false;
    return ok && body.commit();
}

void WinHttpDownloader::setParallel(int limit) {
    impl_->limit = std::max(1, limit);
    impl_->applyLimit();
}

void WinHttpDownloader::queue(const std::string& url, const std::filesystem::path& target,
                              std::uintmax_t maxBytes) {
    auto job = std::make_unique<Job>();
    job->url = url;
    job->target = target;
    job->maxBytes = maxBytes;
    impl_->queued.push_back(std::move(job));
    impl_->startWaiting();
}

bool WinHttpDownloader::collect(Answer* answer) {
    Impl& impl = *impl_;
    // whileWaiting may run handlers that download too; such a nested call
    // counts as "not available".
    if (impl.busy || impl.queued.empty()) return false;
    impl.busy = true;
    // It stays first in the queue while it ends, so that a refused request
    // is started first again.
    Job& job = *impl.queued.front();
    try {
        while (!impl.waitFor(job)) {
        }
    } catch (...) {
        // The handler that failed may be the one that would collect the rest.
        impl.busy = false;
        impl.dropQueued(false);
        throw;
    }
    const bool ok = job.finish(job.ok);
    if (ok && answer != nullptr) *answer = std::move(job.answer);
    impl.queued.pop_front();
    impl.busy = false;
    impl.startWaiting();
    return ok;
}

void WinHttpDownloader::dropQueued() {
    impl_->dropQueued(true);
}

}  // namespace tessaly
