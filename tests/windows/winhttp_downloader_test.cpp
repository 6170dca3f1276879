// The WinHTTP downloader against a small scripted server on loopback.

#include "platform/windows/winhttp_downloader.h"

#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the server answers for a path: the whole raw response, and whether it
// then closes the connection (a dropped or stalled transfer); how long it
// waits before it answers; and, when set, what it answers from the second
// request on.
struct Answer {
    std::string raw;
    bool close = false;
    bool stall = false;
    std::chrono::milliseconds delay{0};
    std::optional<std::string> later = std::nullopt;
};

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One listening socket on 127.0.0.1, a thread for each keep-alive
// connection; counts the connections it accepted.
class ScriptedServer {
public:
    explicit ScriptedServer(std::map<std::string, Answer> answers) : answers_(std::move(answers)) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        int size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        closesocket(listener_);
        thread_.join();
        for (std::thread& worker : workers_) worker.join();
        WSACleanup();
    }

    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    [[nodiscard]] int connections() const { return connections_; }
    [[nodiscard]] int port() const { return port_; }

private:
    void serve() {
        while (!stop_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            ++connections_;
            // Reads wake up now and then, so that the server can end while
            // the client's pool keeps idle connections open.
            const DWORD wakeUp = 100;
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wakeUp),
                       sizeof wakeUp);
            workers_.emplace_back([this, client] {
                handle(client);
                closesocket(client);
            });
        }
    }

    // The bytes that arrive next on `client`; 0 once it is closed or the server ends.
    int receive(SOCKET client, char* buffer, int size) const {
        while (!stop_) {
            const int n = recv(client, buffer, size, 0);
            if (n >= 0 || WSAGetLastError() != WSAETIMEDOUT) return std::max(n, 0);
        }
        return 0;
    }

    // Answers requests on one connection until the client or the script closes it.
    void handle(SOCKET client) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const auto end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const int n = receive(client, buffer, sizeof buffer);
                if (n == 0) return;
                pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 4);
            const auto pathStart = request.find(' ') + 1;
            const std::string path =
                request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            const Answer answer = take(path);
            std::this_thread::sleep_for(answer.delay);
            send(client, answer.raw.data(), static_cast<int>(answer.raw.size()), 0);
            if (answer.stall) {
                // Holds the connection open, silent, until the client gives up.
                while (receive(client, buffer, sizeof buffer) > 0) {
                }
                return;
            }
            if (answer.close) return;
        }
    }

    Answer take(const std::string& path) {
        const std::lock_guard lock(mutex_);
        const auto found = answers_.find(path);
        if (found == answers_.end()) {
            return {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
        }
        Answer answer = found->second;
        if (answer.later) found->second = {*answer.later};
        return answer;
    }

    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    SOCKET listener_;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
};

const std::string kBody(100'000, 'x');
// A bound no body of these tests reaches.
constexpr std::uintmax_t kAnyBody = 1ull << 40;

TEST(WinHttpDownloader, StoresOnlyComplete2xxBodiesOverOneConnection) {
    ScriptedServer server({
        {"/body", {ok(kBody)}},
        {"/error", {"HTTP/1.1 500 Boom\r\nContent-Length: 4\r\n\r\nboom"}},
        {"/dropped", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a part", true}},
    });
    test::Sandbox sandbox;
    // A folder with a character outside ASCII: paths are wide all the way.
    const fs::path folder = sandbox / L"Einzelteile\u00f6";
    fs::create_directory(folder);
    WinHttpDownloader downloader;

    EXPECT_TRUE(downloader.download(server.url("/body"), folder / L"0001.ts", kAnyBody, nullptr));
    EXPECT_EQ(test::readFile(folder / L"0001.ts"), kBody);
    EXPECT_TRUE(downloader.download(server.url("/body"), folder / L"0002.ts", kAnyBody, nullptr));
    EXPECT_EQ(server.connections(), 1);  // the session reused the connection

    struct Case {
        const char* path;
        const char* what;
    };
    for (const Case c :
         {Case{"/missing", "404"}, Case{"/error", "500"}, Case{"/dropped", "body cut short"}}) {
        EXPECT_FALSE(
            downloader.download(server.url(c.path), folder / L"0003.ts", kAnyBody, nullptr))
            << c.what;
        EXPECT_FALSE(fs::exists(folder / L"0003.ts")) << c.what;
    }
    // A failed download leaves an existing target alone, and no temporary file.
    EXPECT_FALSE(
        downloader.download(server.url("/missing"), folder / L"0001.ts", kAnyBody, nullptr));
    EXPECT_EQ(test::readFile(folder / L"0001.ts"), kBody);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(WinHttpDownloader, RefusesOtherSchemesAndStalledServers) {
    ScriptedServer server(
        {{"/stall", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", false, true}}});
    test::Sandbox sandbox;
    WinHttpDownloader::Options options;
    options.policy.stallTime = 500ms;
    WinHttpDownloader downloader(options);

    test::writeFile(sandbox / "source.ts", "local");
    EXPECT_FALSE(downloader.download("file:///" + (sandbox / "source.ts").string(),
                                     sandbox / "a.ts", kAnyBody, nullptr));
    EXPECT_FALSE(downloader.download("ftp://127.0.0.1/x.ts", sandbox / "a.ts", kAnyBody, nullptr));
    EXPECT_FALSE(downloader.download(server.url("/stall"), sandbox / "a.ts", kAnyBody, nullptr));
    EXPECT_FALSE(fs::exists(sandbox / "a.ts"));
}

TEST(WinHttpDownloader, BodyOverTheBoundIsRefusedAndTheContentTypeIsReported) {
    ScriptedServer server({
        {"/announced", {ok(kBody)}},
        {"/unannounced", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kBody, true}},
        {"/page", {"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n\r\n<p/>"}},
    });
    test::Sandbox sandbox;
    WinHttpDownloader downloader;
    for (const char* path : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(
            downloader.download(server.url(path), sandbox / "a.ts", kBody.size() - 1, nullptr));
        EXPECT_FALSE(fs::exists(sandbox / "a.ts"));
        EXPECT_TRUE(downloader.download(server.url(path), sandbox / "a.ts", kBody.size(), nullptr));
        EXPECT_EQ(test::readFile(sandbox / "a.ts"), kBody);
        fs::remove(sandbox / "a.ts");
    }
    Downloader::Answer answer;
    EXPECT_TRUE(downloader.download(server.url("/page"), sandbox / "a.ts", kAnyBody, &answer));
    EXPECT_EQ(answer.contentType, "text/html");
}

// The parts in `folder`, without the bodies still on their way.
std::vector<std::string> namedFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".part-") == std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The first answer comes last: no body is named before it, and the failure
// after the third drops the bodies behind it.
TEST(WinHttpDownloader, QueuedBodiesGetTheirNamesInOrderAndAFailureDropsTheRest) {
    ScriptedServer server({{"/1", {ok("one"), false, false, 400ms}},
                           {"/2", {ok("two")}},
                           {"/3", {ok("three")}},
                           {"/5", {ok("five")}},
                           {"/6", {ok("six")}}});
    test::Sandbox sandbox;
    std::size_t namedWhileWaiting = 0;
    WinHttpDownloader::Options options;
    options.whileWaiting = [&] { namedWhileWaiting += namedFiles(sandbox.path()).size(); };
    WinHttpDownloader downloader(options);
    downloader.setParallel(4);
    for (int n = 1; n <= 6; ++n) {
        downloader.queue(server.url("/" + std::to_string(n)), sandbox / (std::to_string(n) + ".ts"),
                         kAnyBody);
    }
    EXPECT_TRUE(downloader.collect(nullptr));
    EXPECT_EQ(namedWhileWaiting, 0u) << "no body is named before the first";
    EXPECT_EQ(namedFiles(sandbox.path()), std::vector<std::string>{"1.ts"});
    EXPECT_TRUE(downloader.collect(nullptr));
    EXPECT_TRUE(downloader.collect(nullptr));
    EXPECT_FALSE(downloader.collect(nullptr));  // 404
    downloader.dropQueued();
    EXPECT_EQ(namedFiles(sandbox.path()), (std::vector<std::string>{"1.ts", "2.ts", "3.ts"}));
    EXPECT_EQ(test::readFile(sandbox / "3.ts"), "three");
    EXPECT_GT(server.connections(), 1) << "several in flight";
    EXPECT_LE(server.connections(), 4);
}

// A server that refuses a request beside others gets it again, with fewer
// at once; the order of the names stays.
TEST(WinHttpDownloader, RefusalBesideOthersIsAskedAgainWithFewerAtOnce) {
    const std::string busy = "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n";
    ScriptedServer server({{"/1", {busy, false, false, 0ms, ok("one")}},
                           {"/2", {busy, false, false, 0ms, ok("two")}},
                           {"/3", {ok("three")}}});
    test::Sandbox sandbox;
    WinHttpDownloader downloader;
    downloader.setParallel(4);
    for (int n = 1; n <= 3; ++n) {
        downloader.queue(server.url("/" + std::to_string(n)), sandbox / (std::to_string(n) + ".ts"),
                         kAnyBody);
    }
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(downloader.collect(nullptr)) << n;
    EXPECT_EQ(test::readFile(sandbox / "1.ts"), "one");
    EXPECT_EQ(test::readFile(sandbox / "2.ts"), "two");
    EXPECT_EQ(namedFiles(sandbox.path()), (std::vector<std::string>{"1.ts", "2.ts", "3.ts"}));
    EXPECT_LE(server.connections(), 4);
}

// A fixed proxy in the user's internet options, as the options dialog stores
// it, for the life of the object; what was there before comes back after.
class UserProxySetting {
public:
    explicit UserProxySetting(const std::string& proxy) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key_, nullptr);
        DWORD size = 0;
        if (RegQueryValueExW(key_, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            previous_.resize(size);
            RegQueryValueExW(key_, kValue, nullptr, nullptr, previous_.data(), &size);
            hadPrevious_ = true;
        }
        // Version, counter, flags (direct | fixed proxy), then the proxy, the
        // bypass list and the script address, each as length and bytes.
        std::vector<BYTE> blob;
        const auto add = [&blob](std::uint32_t n) {
            for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(n >> (8 * i)));
        };
        add(0x46);
        add(0);
        add(1 | 2);
        add(static_cast<std::uint32_t>(proxy.size()));
        blob.insert(blob.end(), proxy.begin(), proxy.end());
        add(0);
        add(0);
        blob.resize(blob.size() + 32);
        RegSetValueExW(key_, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
    }
    ~UserProxySetting() {
        if (hadPrevious_) {
            RegSetValueExW(key_, kValue, 0, REG_BINARY, previous_.data(),
                           static_cast<DWORD>(previous_.size()));
        } else {
            RegDeleteValueW(key_, kValue);
        }
        RegCloseKey(key_);
    }
    UserProxySetting(const UserProxySetting&) = delete;
    UserProxySetting& operator=(const UserProxySetting&) = delete;

private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
    HKEY key_ = nullptr;
    std::vector<BYTE> previous_;
    bool hadPrevious_ = false;
};

TEST(WinHttpDownloader, GoesThroughTheProxyOfTheUsersInternetOptions) {
    // A host only the proxy reaches: the download works only through it.
    // The request names the whole address, with or without the default port.
    const std::string url = "http://sender.invalid/probe.txt";
    ScriptedServer proxy(std::map<std::string, Answer>{
        {url, {ok("durch den Proxy")}},
        {"http://sender.invalid:80/probe.txt", {ok("durch den Proxy")}}});
    const UserProxySetting setting("127.0.0.1:" + std::to_string(proxy.port()));
    test::Sandbox sandbox;
    WinHttpDownloader downloader;

    EXPECT_TRUE(downloader.download(url, sandbox / "probe.txt", kAnyBody, nullptr));
    EXPECT_EQ(test::readFile(sandbox / "probe.txt"), "durch den Proxy");
    EXPECT_EQ(proxy.connections(), 1);
}

// Starts `commandLine` of the Linux host in `folder`, its output into
// `output`: Wine runs Unix programs as it runs Windows ones, but can neither
// wait for them nor end them, so `timeout` bounds their life (PATH holds
// the host's programs).
bool startOnHost(const std::wstring& commandLine, const fs::path& folder, const fs::path& output) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE out =
        CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    // openssl's server reads commands from its input; the end of it ends the server.
    startup.hStdInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherited, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    std::wstring line = L"timeout 20 " + commandLine;
    const bool started = CreateProcessW(L"Z:\\usr\\bin\\timeout", line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    CloseHandle(out);
    CloseHandle(startup.hStdInput);
    if (!started) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A free loopback port, for a server that is told which to take.
int freePort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    closesocket(probe);
    WSACleanup();
    return ntohs(address.sin_port);
}

// The Linux host's nginx over HTTPS with a certificate for "localhost" made
// for the test by the host's openssl (Wine checks no addresses against a
// certificate, only names), trusted by nobody; a second certificate, "b",
// is no server's.
class HostTlsServer {
public:
    HostTlsServer() : port_(freePort()) {
        for (const wchar_t* name : {L"a", L"b"}) {
            const std::wstring n(name);
            EXPECT_TRUE(
                startOnHost(L"openssl req -x509 -newkey ec -pkeyopt "
                            L"ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "
                            L"/CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                                n + L".key -out " + n + L".pem",
                            box_.path(), box_ / (n + L".out")));
        }
        const auto made = [this] {
            return test::readFile(box_ / "a.pem").find("END CERTIFICATE") != std::string::npos &&
                   test::readFile(box_ / "b.pem").find("END CERTIFICATE") != std::string::npos;
        };
        EXPECT_TRUE(test::waitFor(made, 10s)) << "openssl made no certificates";
        char user[256] = "nobody";
        DWORD length = sizeof user;
        GetUserNameA(user, &length);
        fs::create_directories(box_ / "www");
        fs::create_directories(box_ / "tmp");
        test::writeFile(box_ / "www" / "probe.txt", "ok");
        test::writeFile(box_ / "nginx.conf",
                        "user " + std::string(user) +
                            ";\nworker_processes 1;\npid nginx.pid;\nerror_log error.log;\n"
                            "events { worker_connections 16; }\nhttp {\n  access_log off;\n"
                            "  client_body_temp_path tmp; proxy_temp_path tmp;\n"
                            "  fastcgi_temp_path tmp; uwsgi_temp_path tmp; scgi_temp_path tmp;\n"
                            "  server { listen 127.0.0.1:" +
                            std::to_string(port_) +
                            " ssl; root www;\n"
                            "    ssl_certificate a.pem; ssl_certificate_key a.key; }\n}\n");
        EXPECT_TRUE(startOnHost(L"nginx -p . -c nginx.conf -g \"daemon off;\"", box_.path(),
                                box_ / "nginx.out"));
        EXPECT_TRUE(test::waitFor([this] { return fs::exists(box_ / "nginx.pid"); }, 10s))
            << test::readFile(box_ / "nginx.out") << test::readFile(box_ / "error.log");
    }

    [[nodiscard]] fs::path certificate(const char* name) const {
        return box_ / (std::string(name) + ".pem");
    }
    [[nodiscard]] std::string url() const {
        return "https://localhost:" + std::to_string(port_) + "/probe.txt";
    }

private:
    test::Sandbox box_;
    int port_;
};

// A certificate file given besides the system's store vouches for a server
// WinHTTP does not trust, and for no other: a server that shows a
// certificate the file does not hold stays refused.
TEST(WinHttpDownloader, TrustsAGivenCertificateFileForItsServersOnly) {
    if (GetFileAttributesW(L"Z:\\usr\\bin\\openssl") == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(L"Z:\\usr\\sbin\\nginx") == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "needs Wine and the Linux host's openssl and nginx";
    }
    HostTlsServer server;
    test::Sandbox sandbox;
    struct Case {
        const char* name;
        fs::path extra;
        bool trusted;
    };
    // Wine keeps connections for the whole process, not per session: the
    // certificates nothing vouches for come before the one that opens a
    // connection.
    for (const Case& c : {Case{"system only", {}, false},
                          Case{"another certificate", server.certificate("b"), false},
                          Case{"unreadable file", sandbox / "fehlt.pem", false},
                          Case{"the server's certificate", server.certificate("a"), true}}) {
        SCOPED_TRACE(c.name);
        WinHttpDownloader::Options options;
        options.extraCertificates = c.extra;
        WinHttpDownloader downloader(options);
        // The second request goes to a server vouched for before.
        for (const char* page : {"eins", "zwei"}) {
            EXPECT_EQ(downloader.download(server.url(), sandbox / page, kAnyBody, nullptr),
                      c.trusted);
            EXPECT_EQ(fs::exists(sandbox / page), c.trusted);
        }
        if (c.extra == server.certificate("b")) {
            EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::Untrusted);
        }
        fs::remove(sandbox / "eins");
        fs::remove(sandbox / "zwei");
    }
}

}  // namespace
}  // namespace tessaly
