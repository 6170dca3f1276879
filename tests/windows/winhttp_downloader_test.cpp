// The WinHTTP downloader against a small scripted server on loopback.

#include "platform/windows/winhttp_downloader.h"

#include <winsock2.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the server answers for a path: the whole raw response, and whether it
// then closes the connection (a dropped or stalled transfer).
struct Answer {
    std::string raw;
    bool close = false;
    bool stall = false;
};

std::string ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One listening socket on 127.0.0.1, one thread serving keep-alive
// connections one after the other; counts the connections it accepted.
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
        WSACleanup();
    }

    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    [[nodiscard]] int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            ++connections_;
            handle(client);
            closesocket(client);
        }
    }

    // Answers requests on one connection until the client or the script closes it.
    void handle(SOCKET client) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const auto end = pending.find("\r\n\r\n");
            if (end == std::string::npos) {
                const int n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                pending.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 4);
            const auto pathStart = request.find(' ') + 1;
            const std::string path =
                request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            const auto found = answers_.find(path);
            const Answer answer =
                found != answers_.end()
                    ? found->second
                    : Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
            send(client, answer.raw.data(), static_cast<int>(answer.raw.size()), 0);
            if (answer.stall) {
                // Holds the connection open, silent, until the client gives up.
                while (!stop_ && recv(client, buffer, sizeof buffer, 0) > 0) {
                }
                return;
            }
            if (answer.close) return;
        }
    }

    std::map<std::string, Answer> answers_;
    SOCKET listener_;
    int port_ = 0;
    std::thread thread_;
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
    options.stallTimeout = 500ms;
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

}  // namespace
}  // namespace tessaly
