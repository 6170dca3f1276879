/*
 * Runs CurlDownloader against servers on loopback ports and compares the files it leaves with the
 * bodies that were served. Two servers built on cpp-httplib give well-formed answers, a raw socket
 * server writes its bytes by hand to produce faults, and an openssl child process speaks TLS. The
 * tests fetch one body with download, or line up several with queue and take them in order with
 * collect, each call naming one file. Server handlers run on other threads, so whatever both sides
 * change is atomic or guarded by a mutex. Most failure cases also look at the folder, since a
 * failed fetch must leave no new name there.
 */
#include "platform/posix/curl_downloader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/posix/child_process.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Sandbox;
using test::writeFile;

// A bound no body of these tests reaches.
constexpr std::uintmax_t kAnyBody = 1ull << 40;

// Lists hidden names too, so a temporary file shows up whatever it is called. The comparisons with
// whole sets rely on this: an extra name fails them just as a missing one does.
std::set<std::string> folderNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string payload(std::size_t size) {
    std::string body(size, '\0');
    // The i / 7 term stretches the period from 256 to 896 bytes (7 * 128). No power of two is a
    // multiple of that, so a buffer of 4096 or 65536 bytes that is lost, doubled or swapped
    // changes the content and fails the comparison.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return body;
}

// cpp-httplib on a random loopback port; records the client port of every
// request, which tells whether requests shared one connection.
class HttpServer {
public:
    HttpServer() {
        server_.Get("/body", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content(body, "video/mp2t");
        });
        server_.Get("/missing", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 404;
            res.set_content("not yet", "text/plain");
        });
        server_.Get("/error", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        server_.Get("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_redirect("/body");
        });
        // Binding here and listening on the thread means the port is known before url() can be
        // called. listen_after_bind() blocks until stop(), which is why it needs a thread of its
        // own.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Besides letting requests in, the wait makes sure the loop has begun before the
        // destructor can run; a stop() that came too early could leave join() waiting.
        EXPECT_TRUE(
            test::waitFor([this] { return server_.is_running(); }, std::chrono::seconds(5)));
    }
    ~HttpServer() {
        server_.stop();
        thread_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Returns a copy made under the lock, because the handlers append to the list from the
    // server's threads.
    std::vector<int> clientPorts() {
        std::lock_guard lock(mutex_);
        return clientPorts_;
    }

    // 3 MiB and 17 bytes, 3145745 in all: the body takes many reads, and its last piece does not
    // fill a buffer. Being const, it can be read by handlers and tests without a lock.
    const std::string body = payload(3 * 1024 * 1024 + 17);

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(mutex_);
        clientPorts_.push_back(req.remote_port);
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<int> clientPorts_;
};

// A raw TCP server for faults httplib will not produce: it reads one request
// per connection and then runs `respond` on the socket. `respond` should end
// when `stopping` is set; every connection is closed afterwards.
class RawServer {
public:
    using Responder = std::function<void(int fd, const std::atomic<bool>& stopping)>;

    // The address keeps port 0, so the kernel picks a free one, and getsockname reads back which.
    // The thread starts last, when the listener is ready and every member has its value.
    explicit RawServer(Responder respond) : respond_(std::move(respond)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ADD_FAILURE() << "raw server cannot listen";
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag has to be set before the join, or serve() would not end. The listener is closed
    // only after the join, since the thread polls it until then.
    ~RawServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/seg.ts"; }

private:
    void serve() {
        while (!stopping_) {
            pollfd pfd{listener_, POLLIN, 0};
            // Waits at most 50 ms at a time, so that the loop looks at stopping_ again even when
            // no client comes. A plain blocking accept would keep the destructor's join waiting.
            if (::poll(&pfd, 1, 50) <= 0) continue;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads up to the blank line that ends the request header. If the peer closes earlier,
            // the responder still runs and its sends simply fail.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            // Runs on the accepting thread, so connections are served one after another; a second
            // client waits in the listen queue until this responder returns.
            respond_(fd, stopping_);
            ::close(fd);
        }
    }

    Responder respond_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// False once the peer is gone.
bool sendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and end the
        // whole test program. send may also take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Short limits, so that a test of a silent server takes about a second: a transfer below 100 bytes
// a second for 1 second counts as stalled. Whatever is not set here keeps its default.
CurlDownloader::Options quickOptions() {
    CurlDownloader::Options options;
    options.policy.connectTimeout = std::chrono::seconds(2);
    options.policy.stallBytesPerSecond = 100;
    options.policy.stallTime = std::chrono::seconds(1);
    return options;
}

TEST(CurlDownloader, StoresOnlyComplete2xxBodies) {
    HttpServer server;
    CurlDownloader downloader;
    struct Case {
        const char* path;
        bool stored;
    };
    // The redirect case ends at /body, so the status that counts is that of the last answer, not
    // the 302 before it.
    for (const Case& c : {Case{"/body", true}, Case{"/missing", false}, Case{"/error", false},
                          Case{"/redirect", true}}) {
        SCOPED_TRACE(c.path);
        Sandbox box;
        const fs::path target = box / "0001.ts";
        EXPECT_EQ(downloader.download(server.url(c.path), target, kAnyBody, nullptr), c.stored);
        if (c.stored) {
            EXPECT_EQ(readFile(target), server.body);
            EXPECT_EQ(folderNames(box.path()), std::set<std::string>{"0001.ts"});
        } else {
            EXPECT_TRUE(folderNames(box.path()).empty()) << "no target and no temporary file";
        }
    }
}

TEST(CurlDownloader, FailedDownloadLeavesExistingTargetAlone) {
    HttpServer server;
    CurlDownloader downloader;
    Sandbox box;
    const fs::path target = box / "0001.ts";
    writeFile(target, "old part");
    EXPECT_FALSE(downloader.download(server.url("/missing"), target, kAnyBody, nullptr));
    EXPECT_FALSE(downloader.download(server.url("/error"), target, kAnyBody, nullptr));
    EXPECT_EQ(readFile(target), "old part");
    EXPECT_EQ(folderNames(box.path()), std::set<std::string>{"0001.ts"});
    // The same target is written again after two failures, which shows that an existing file is
    // kept on failure but replaced on success.
    EXPECT_TRUE(downloader.download(server.url("/body"), target, kAnyBody, nullptr));
    EXPECT_EQ(readFile(target), server.body);
}

TEST(CurlDownloader, RelativeTargetResolvesAgainstCurrentDirectory) {
    HttpServer server;
    CurlDownloader downloader;
    Sandbox box;
    fs::create_directory(box / "EinzelteileMorv");
    test::ScopedCurrentDir cwd(box.path());
    EXPECT_TRUE(
        downloader.download(server.url("/body"), "EinzelteileMorv/0001.ts", kAnyBody, nullptr));
    EXPECT_EQ(readFile(box / "EinzelteileMorv" / "0001.ts"), server.body);
}

TEST(CurlDownloader, MissingTargetFolderFailsWithoutFile) {
    HttpServer server;
    CurlDownloader downloader;
    Sandbox box;
    EXPECT_FALSE(
        downloader.download(server.url("/body"), box / "nofolder" / "0001.ts", kAnyBody, nullptr));
    EXPECT_TRUE(folderNames(box.path()).empty());
}

// The live edge answers 404 often; neither that nor a success may cost the connection.
TEST(CurlDownloader, ReusesOneConnectionAcrossDownloads) {
    HttpServer server;
    CurlDownloader downloader;
    Sandbox box;
    EXPECT_TRUE(downloader.download(server.url("/body"), box / "a", kAnyBody, nullptr));
    EXPECT_FALSE(downloader.download(server.url("/missing"), box / "b", kAnyBody, nullptr));
    EXPECT_TRUE(downloader.download(server.url("/body"), box / "c", kAnyBody, nullptr));
    // The client's port stays the same as long as its TCP connection does, so three equal ports
    // mean one connection. The size is asserted first because the lines after it index the list.
    const std::vector<int> ports = server.clientPorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]);
    EXPECT_EQ(ports[2], ports[0]);
}

TEST(CurlDownloader, ConnectionDroppedMidBodyLeavesNoFile) {
    // Announces 100000 bytes and sends 1000; RawServer then closes the socket. Only the missing
    // length tells the client that the body is cut short, as the status was 200.
    RawServer server([](int fd, const std::atomic<bool>&) {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 100000\r\n\r\n" +
                    payload(1000));
    });
    CurlDownloader downloader(quickOptions());
    Sandbox box;
    const fs::path target = box / "0001.ts";
    writeFile(target, "old part");
    EXPECT_FALSE(downloader.download(server.url(), target, kAnyBody, nullptr));
    EXPECT_EQ(readFile(target), "old part");
    EXPECT_EQ(folderNames(box.path()), std::set<std::string>{"0001.ts"});

    // Once more without an old file: the first round shows that nothing is overwritten, this one
    // that nothing new appears.
    fs::remove(target);
    EXPECT_FALSE(downloader.download(server.url(), target, kAnyBody, nullptr));
    EXPECT_TRUE(folderNames(box.path()).empty());
}

TEST(CurlDownloader, StalledServerEndsAsNotAvailable) {
    // Sends 10 of 5000 bytes and then stays silent for up to 300 * 50 ms, 15 seconds, well past
    // the stall time of 1 second. Checking stopping lets the server's destructor return early.
    RawServer server([](int fd, const std::atomic<bool>& stopping) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + payload(10));
        // Holds the connection open without sending, bounded by the test's end.
        for (int i = 0; i < 300 && !stopping; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Sandbox box;
    CurlDownloader::Options options = quickOptions();
    int waits = 0;
    std::set<std::string> namesWhileWaiting;
    // Looks into the folder during the transfer. Checking only afterwards would miss a temporary
    // file that is created and then removed.
    options.whileWaiting = [&] {
        ++waits;
        for (const std::string& name : folderNames(box.path())) namesWhileWaiting.insert(name);
    };
    CurlDownloader downloader(options);
    EXPECT_FALSE(downloader.download(server.url(), box / "0001.ts", kAnyBody, nullptr));
    EXPECT_TRUE(folderNames(box.path()).empty());
    EXPECT_GT(waits, 0) << "the window is served while the transfer waits";
    // Nothing a killed recorder could leave behind.
    EXPECT_TRUE(namesWhileWaiting.empty()) << "the body has no name until it is complete";
}

TEST(CurlDownloader, ExceptionFromWhileWaitingAbortsCleanly) {
    RawServer server([](int fd, const std::atomic<bool>& stopping) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + payload(10));
        for (int i = 0; i < 300 && !stopping; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    CurlDownloader::Options options = quickOptions();
    // Ten seconds in place of one, so that the stall limit does not end the transfer with a plain
    // false before the callback has thrown.
    options.policy.stallTime = std::chrono::seconds(10);
    options.whileWaiting = [] { throw std::runtime_error("handler failed"); };
    CurlDownloader downloader(options);
    Sandbox box;
    EXPECT_THROW((void)downloader.download(server.url(), box / "0001.ts", kAnyBody, nullptr),
                 std::runtime_error);
    EXPECT_TRUE(folderNames(box.path()).empty());
}

// A playlist line or a redirect naming a local file must not copy it into the parts.
TEST(CurlDownloader, FetchesOnlyHttpAndHttps) {
    Sandbox box;
    writeFile(box / "secret.txt", "local file");
    const std::string fileUrl = "file://" + (box / "secret.txt").string();
    // The server itself is reached over http, so this case passes only if the target of a redirect
    // is checked as well as the first address.
    RawServer redirecting([&fileUrl](int fd, const std::atomic<bool>&) {
        sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: " + fileUrl + "\r\nContent-Length: 0\r\n\r\n");
    });
    CurlDownloader downloader(quickOptions());
    for (const std::string& url : {fileUrl, redirecting.url(), std::string("ftp://127.0.0.1/x")}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(downloader.download(url, box / "0001.ts", kAnyBody, nullptr));
        EXPECT_EQ(folderNames(box.path()), std::set<std::string>{"secret.txt"});
    }
}

// Sends the header of a large body, then `chunk` bytes every `interval`,
// bounded by the test's end.
RawServer::Responder trickle(std::size_t chunk, std::chrono::milliseconds interval) {
    // At most 200 rounds. With the 2000 bytes used below that makes 400 kB of the announced 100
    // MB, so the body never completes. The result of sendAll is ignored: once the client has gone,
    // the loop runs on until stopping is set or the rounds are used up.
    return [chunk, interval](int fd, const std::atomic<bool>& stopping) {
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        for (int i = 0; i < 200 && !stopping; ++i) {
            sendAll(fd, payload(chunk));
            std::this_thread::sleep_for(interval);
        }
    };
}

TEST(CurlDownloader, TricklingServerTimesOutAsNotAvailable) {
    struct Case {
        const char* what;
        std::size_t chunk;  // bytes sent every 100 ms
        long totalTimeoutMilliseconds;
    };
    // 12 bytes a second stays under the stall limit; 20 kB a second passes it
    // and is ended by the total bound.
    for (const Case& c :
         {Case{"stalled", 1, 60'000}, Case{"slow past the total bound", 2000, 1500}}) {
        SCOPED_TRACE(c.what);
        RawServer server(trickle(c.chunk, std::chrono::milliseconds(100)));
        CurlDownloader::Options options = quickOptions();
        options.policy.stallBytesPerSecond = 1024;
        options.policy.totalTimeout = std::chrono::milliseconds(c.totalTimeoutMilliseconds);
        CurlDownloader downloader(options);
        Sandbox box;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(downloader.download(server.url(), box / "0001.ts", kAnyBody, nullptr));
        // 15 seconds lie below both the first case's total bound of 60 seconds and the 20 seconds
        // the server keeps sending, so neither of those can be what ended the transfer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
        EXPECT_TRUE(folderNames(box.path()).empty());
    }
}

// Serves /seg/N with a body of its own. Segment `heldBack` waits until
// `release` (at most 20 s), so the ones after it finish first; `missing` answers
// 404; with `refuseBeside` set, a request that arrives while another runs is
// answered 503.
class SegmentServer {
public:
    SegmentServer() {
        server_.Get(R"(/seg/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            // The lock is held through the whole handler except inside the waits, which give it
            // up. Other requests can therefore be counted in active_ only while one is waiting.
            std::unique_lock lock(mutex_);
            ports_.insert(req.remote_port);
            ++active_;
            // active_ already includes this request, so more than 1 means another one is running.
            // The refused request takes itself out again; otherwise the count would stay too high
            // and every later request would be refused.
            if (refuseBeside && active_ > 1) {
                ++refused_;
                --active_;
                res.status = 503;
                return;
            }
            if (n == heldBack) {
                // The predicate covers a release() that came before this request: the wait then
                // returns at once. The limit of 20 seconds keeps a failing test from hanging.
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            }
            // Long enough for the others to arrive meanwhile.
            if (refuseBeside) changed_.wait_for(lock, std::chrono::milliseconds(100));
            --active_;
            if (n == missing) {
                res.status = 404;
                return;
            }
            // Counts only requests answered with a body; refused and missing ones have returned
            // above.
            ++served_;
            res.set_content(body(n), "video/mp2t");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        EXPECT_TRUE(
            test::waitFor([this] { return server_.is_running(); }, std::chrono::seconds(5)));
    }
    ~SegmentServer() {
        // Has to come first: a handler still waiting for the held back segment would otherwise
        // delay the end of the server by up to 20 seconds.
        release();
        server_.stop();
        thread_.join();
    }

    // The number in front makes the bodies differ although the 200000 bytes after it are the same,
    // so a body stored under another segment's name is noticed.
    static std::string body(int n) { return "SEG" + std::to_string(n) + payload(200'000); }
    std::string url(int n) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/seg/" + std::to_string(n);
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int served() { return locked(served_); }
    int refused() { return locked(refused_); }
    std::size_t connections() {
        const std::lock_guard lock(mutex_);
        return ports_.size();
    }

    // Atomic because a test may change them while handlers read them. The value 0 selects no
    // segment, as the tests count from 1.
    std::atomic<int> heldBack{0};
    std::atomic<int> missing{0};
    std::atomic<bool> refuseBeside{false};

private:
    // Takes a reference so that the counter is read under the lock. Passed by value, it would be
    // read by the caller before the lock is taken.
    int locked(const int& value) {
        const std::lock_guard lock(mutex_);
        return value;
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    int active_ = 0;
    int served_ = 0;
    int refused_ = 0;
    // Client ports as a set: a connection used for several requests counts once, so the size is
    // the number of different connections.
    std::set<int> ports_;
};

// Gives four digits for n from 1 to 9 only, for example 0003.ts; 10 would become 00010.ts.
// partNames builds its names in the same way, so the two have to change together.
fs::path partIn(const Sandbox& box, int n) {
    return box / ("000" + std::to_string(n) + ".ts");
}

std::set<std::string> partNames(int count) {
    std::set<std::string> names;
    for (int n = 1; n <= count; ++n) names.insert("000" + std::to_string(n) + ".ts");
    return names;
}

TEST(CurlDownloaderFetchAhead, LaterSegmentsFinishingFirstGetTheirNamesOnlyInOrder) {
    SegmentServer server;
    server.heldBack = 1;
    Sandbox box;
    std::set<std::string> namedWhileHeldBack;
    // Not the quick stall limit: on a busy machine the first may wait longer
    // than a second before the others are complete.
    CurlDownloader::Options options;
    bool othersDoneFirst = false;
    options.whileWaiting = [&] {
        // Gathers whatever has a name while the first segment is held back. Bodies already
        // complete must not show up here, because a gap in the numbering would be visible in the
        // folder.
        for (const std::string& name : folderNames(box.path())) namedWhileHeldBack.insert(name);
        if (server.served() >= 3) {  // at least 2, 3 and 4
            othersDoneFirst = true;
            server.release();
        }
    };
    CurlDownloader downloader(options);
    downloader.setParallel(4);
    for (int n = 1; n <= 9; ++n) downloader.queue(server.url(n), partIn(box, n), kAnyBody);

    ASSERT_TRUE(downloader.collect(nullptr));
    EXPECT_TRUE(othersDoneFirst) << "four in flight at once";
    // Checked before the next collect, since the callback may go on gathering names in later
    // calls, when files are rightly there.
    EXPECT_TRUE(namedWhileHeldBack.empty()) << "no body is named before the first";
    EXPECT_EQ(folderNames(box.path()), partNames(1));
    for (int n = 2; n <= 9; ++n) {
        ASSERT_TRUE(downloader.collect(nullptr)) << n;
        // Each collect names exactly one more file, even if several later bodies have long been
        // complete.
        EXPECT_EQ(folderNames(box.path()), partNames(n));
    }
    for (int n = 1; n <= 9; ++n) EXPECT_EQ(readFile(partIn(box, n)), SegmentServer::body(n));
    EXPECT_FALSE(downloader.collect(nullptr)) << "nothing left";
    EXPECT_LE(server.connections(), 4u) << "kept alive and reused, never more than four";
}

TEST(CurlDownloaderFetchAhead, FailureInTheMiddleDropsTheBodiesAfterIt) {
    SegmentServer server;
    // Segments 4 to 6 may be fetched before the 404 of segment 3 is known. Their bodies must still
    // not be named, so the folder ends with parts 1 and 2.
    server.missing = 3;
    Sandbox box;
    CurlDownloader downloader(quickOptions());
    downloader.setParallel(4);
    for (int n = 1; n <= 6; ++n) downloader.queue(server.url(n), partIn(box, n), kAnyBody);
    EXPECT_TRUE(downloader.collect(nullptr));
    EXPECT_TRUE(downloader.collect(nullptr));
    EXPECT_FALSE(downloader.collect(nullptr));
    // Clears what is still queued behind the failure; the collect after it then has nothing to
    // wait for and returns false.
    downloader.dropQueued();
    EXPECT_FALSE(downloader.collect(nullptr));
    EXPECT_EQ(folderNames(box.path()), partNames(2)) << "no later body and no temporary file";

    // The next leg goes on over the connections kept.
    server.missing = 0;
    EXPECT_TRUE(downloader.download(server.url(3), partIn(box, 3), kAnyBody, nullptr));
    EXPECT_EQ(folderNames(box.path()), partNames(3));
    EXPECT_LE(server.connections(), 4u);
}

TEST(CurlDownloaderFetchAhead, RefusalLowersTheLimitAndAsksAgain) {
    SegmentServer server;
    server.refuseBeside = true;
    Sandbox box;
    CurlDownloader downloader(quickOptions());
    downloader.setParallel(4);
    for (int n = 1; n <= 6; ++n) downloader.queue(server.url(n), partIn(box, n), kAnyBody);
    // Every collect succeeds although the server answered some requests with 503, so such a
    // refusal leads to another attempt and is not passed on as a failed part.
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(downloader.collect(nullptr)) << n;
    EXPECT_EQ(folderNames(box.path()), partNames(6));
    for (int n = 1; n <= 6; ++n) EXPECT_EQ(readFile(partIn(box, n)), SegmentServer::body(n));
    // Makes sure that requests did overlap. If they had all come one by one, the checks above
    // would pass without a single refusal.
    EXPECT_GT(server.refused(), 0);
}

// A close of the program while a part is awaited ends the wait at once: the
// parts collected before stay, no later body gets a name.
TEST(CurlDownloaderFetchAhead, CloseEndsTheWaitAtOnceAndNamesNothingMore) {
    SegmentServer server;
    server.heldBack = 2;
    Sandbox box;
    bool armed = false;
    bool closing = false;
    CurlDownloader::Options options;
    // The window is closed while part 2 is awaited.
    options.whileWaiting = [&] { closing = armed; };
    // Reads the flag the callback sets. While armed is false the callback keeps it false, so the
    // first collect runs normally; from the first wait after arming it stays true.
    options.closing = [&] { return closing; };
    CurlDownloader downloader(options);
    downloader.setParallel(4);
    for (int n = 1; n <= 4; ++n) downloader.queue(server.url(n), partIn(box, n), kAnyBody);
    ASSERT_TRUE(downloader.collect(nullptr));
    armed = true;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(downloader.collect(nullptr)) << "part 2 is held back for 20 s";
    // Half of the 20 seconds segment 2 is held back, so a collect that simply waited for the
    // answer would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(downloader.collect(nullptr));
    downloader.dropQueued();
    // Closing lasts: with the flag still true, a fresh download is refused as well, although the
    // server would answer segment 3.
    EXPECT_FALSE(downloader.download(server.url(3), partIn(box, 3), kAnyBody, nullptr));
    EXPECT_EQ(folderNames(box.path()), partNames(1));
    EXPECT_EQ(readFile(partIn(box, 1)), SegmentServer::body(1));
}

TEST(CurlDownloader, BodyOverTheBoundIsNeverWrittenInFull) {
    constexpr std::size_t kBound = 1024 * 1024;
    struct Case {
        const char* what;
        bool announced;    // Content-Length sent (else the body ends with the connection)
        std::size_t size;  // 0: 300 MB, sent until the client goes
        bool stored;
    };
    // The bound is inclusive: 1048576 bytes are stored, 1048577 are not. Each size runs with and
    // without a Content-Length, because without one the excess shows only while the body arrives.
    for (const Case& c :
         {Case{"at the bound", true, kBound, true},
          Case{"at the bound, no length", false, kBound, true},
          Case{"one byte over", true, kBound + 1, false},
          Case{"one byte over, no length", false, kBound + 1, false},
          Case{"300 MB announced", true, 0, false}, Case{"300 MB, no length", false, 0, false}}) {
        SCOPED_TRACE(c.what);
        // Declared before the server, so it is destroyed after it. The server's thread, which
        // writes to it, has been joined by then.
        std::atomic<std::size_t> sent{0};
        RawServer server([&c, &sent](int fd, const std::atomic<bool>& stopping) {
            constexpr std::size_t kHuge = 300u * 1024 * 1024;
            const std::size_t size = c.size != 0 ? c.size : kHuge;
            std::string header = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n";
            header += c.announced ? "Content-Length: " + std::to_string(size) + "\r\n\r\n"
                                  : "Connection: close\r\n\r\n";
            if (!sendAll(fd, header)) return;
            const std::string block = payload(64 * 1024);
            while (sent < size && !stopping) {
                // The last block may be shorter: 1048577 bytes are 16 blocks of 65536 and then a
                // single byte. When the loop is done, returning closes the socket, which ends a
                // body sent without a length.
                const std::size_t n = std::min(block.size(), size - sent);
                if (!sendAll(fd, block.substr(0, n))) return;
                sent += n;
            }
        });
        CurlDownloader downloader(quickOptions());
        Sandbox box;
        Downloader::Answer answer;
        EXPECT_EQ(downloader.download(server.url(), box / "0001.ts", kBound, &answer), c.stored);
        if (c.stored) {
            EXPECT_EQ(fs::file_size(box / "0001.ts"), kBound);
            EXPECT_EQ(answer.contentType, "video/mp2t");
        } else {
            EXPECT_TRUE(folderNames(box.path()).empty());
            // Stopped at the bound, not after the whole body: what the socket
            // buffers took in is all the server got rid of.
            EXPECT_LT(sent.load(), 32u * 1024 * 1024);
        }
    }
}

TEST(CurlDownloader, ReportsTheContentTypeOfAStoredAnswer) {
    RawServer server([](int fd, const std::atomic<bool>&) {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                "Content-Length: 13\r\n\r\n<html></html>");
    });
    CurlDownloader downloader(quickOptions());
    Sandbox box;
    Downloader::Answer answer;
    // An HTML page with status 200 is stored like any other body; the type is only handed back,
    // complete with its charset, for the caller to judge.
    ASSERT_TRUE(downloader.download(server.url(), box / "0001.ts", kAnyBody, &answer));
    EXPECT_EQ(answer.contentType, "text/html; charset=utf-8");
}

// A playlist a server sent gzipped is stored as its decoded text.
TEST(CurlDownloader, StoresACompressedAnswerDecoded) {
    // The length is passed along because the data contains zero bytes, and a string built from the
    // bare literal would end at the first of them.
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x53\x76\x8d\x08\xf1\x35\x0e\xe5\x52\x06\xd2\xba"
        "\x11\xba\x61\xae\x41\xc1\x9e\xfe\x7e\x56\xc6\x5c\x00\xc4\x30\xc4\xa6\x19\x00\x00\x00",
        43);
    RawServer server([&](int fd, const std::atomic<bool>&) {
        (void)sendAll(fd,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                      "Content-Encoding: gzip\r\nContent-Length: 43\r\n\r\n" +
                          gzipped);
    });
    Sandbox box;
    CurlDownloader downloader;
    ASSERT_TRUE(downloader.download(server.url(), box / "index.m3u8", kAnyBody, nullptr));
    // Content-Length gives the 43 bytes sent, while the decoded text has 25. The two differ for a
    // complete answer, so the file's size must not be compared with the header.
    EXPECT_EQ(readFile(box / "index.m3u8"), "#EXTM3U\n#EXT-X-VERSION:3\n");
    EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::None);
}

TEST(CurlDownloader, ReportsWhyTheLastRequestFailed) {
    HttpServer server;
    CurlDownloader downloader(quickOptions());
    Sandbox box;
    EXPECT_FALSE(downloader.download(server.url("/missing"), box / "a", kAnyBody, nullptr));
    EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::HttpStatus);
    EXPECT_EQ(downloader.lastFailure().status, 404);
    EXPECT_EQ(downloader.lastFailure().url, server.url("/missing"));

    // A port nothing listens on: the one of a server that has just ended.
    std::string gone;
    {
        // Lives only in this block: its destructor closes the listener, so by the time of the
        // download the connection is refused at once instead of timing out.
        RawServer ended([](int, const std::atomic<bool>&) {});
        gone = ended.url();
    }
    EXPECT_FALSE(downloader.download(gone, box / "b", kAnyBody, nullptr));
    EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::Refused);

    // A bound of 1000 against a body of 3145745 bytes. The server and its answer are the same as
    // in the successful request below; only the bound differs.
    EXPECT_FALSE(downloader.download(server.url("/body"), box / "c", 1000, nullptr));
    EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::TooLarge);

    EXPECT_TRUE(downloader.download(server.url("/body"), box / "d", kAnyBody, nullptr));
    // A success clears the failure of the request before it, so the caller never reads an outdated
    // reason.
    EXPECT_EQ(downloader.lastFailure().kind, DownloadFailure::Kind::None);
}

// openssl's test server with a certificate for 127.0.0.1 made for the test,
// which no system trusts, on a free loopback port.
class TlsServer {
public:
    TlsServer() {
        ChildOptions quiet;
        quiet.searchPath = true;
        quiet.stdinFromNull = true;
        quiet.stdoutFile = box_ / "req.out";
        // The certificate and key have to be complete before the server starts, as it loads both
        // files; hence the wait for this child below.
        const StartedChild made =
            startChild({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                        (box_ / "server.key").string(), "-out", certificate().string()},
                       quiet);
        EXPECT_TRUE(made && waitForChild(made.pid) == 0) << "openssl made no certificate";
        // Its complaints about refused certificates go there too.
        const int output =
            ::open((box_ / "server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The child writes through its own copy of the descriptor, so this process can close its
        // copy right after the start. The file is read again below to learn the port.
        quiet.outputDescriptor = output;
        server_ = startChild({"openssl", "s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                              certificate().string(), "-key", (box_ / "server.key").string()},
                             quiet);
        ::close(output);
        const auto listening = [this] {
            const std::string out = readFile(box_ / "server.out");
            const std::size_t at = out.find("ACCEPT 127.0.0.1:");
            // The line may be only partly written when it is read. Without the check for its end,
            // a port such as 43211 could be taken as 432.
            if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
            // 17 is the length of the text searched for, colon included, so the number starts
            // right after it.
            port_ = std::stoi(out.substr(at + 17));
            return true;
        };
        EXPECT_TRUE(server_ && test::waitFor(listening, std::chrono::seconds(10)))
            << readFile(box_ / "server.out");
    }
    ~TlsServer() {
        // Without a started child there is no pid to signal, and kill with 0 or -1 would reach
        // other processes. Waiting afterwards reaps the child before the folder with its files is
        // destroyed.
        if (!server_) return;
        ::kill(server_.pid, SIGTERM);
        (void)waitForChild(server_.pid);
    }
    // A copy would end the same child a second time from its own destructor.
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    [[nodiscard]] fs::path certificate() const { return box_ / "server.pem"; }
    [[nodiscard]] std::string url() const {
        return "https://127.0.0.1:" + std::to_string(port_) + "/";
    }

private:
    Sandbox box_;
    StartedChild server_;
    int port_ = 0;
};

// A certificate file given besides the system's certificates is trusted; one
// that cannot be read changes nothing and is named with the refusal.
TEST(CurlDownloader, TrustsAGivenCertificateFileBesidesTheSystems) {
    TlsServer server;
    Sandbox box;
    struct Case {
        const char* name;
        fs::path extra;
        bool trusted;
        const char* detail;  // of a refusal
    };
    // The first case shows that the certificate really is refused by default; without it, the
    // success of the second would prove nothing about the extra file.
    for (const Case& c : {Case{"system only", {}, false, ""},
                          Case{"the server's certificate", server.certificate(), true, ""},
                          Case{"unreadable file", box / "fehlt.pem", false, "fehlt.pem"}}) {
        SCOPED_TRACE(c.name);
        CurlDownloader::Options options = quickOptions();
        options.extraCertificates = c.extra;
        CurlDownloader downloader(options);
        // Twice: the second request meets the store of certificates built for
        // the first.
        for (const char* page : {"eins", "zwei"}) {
            EXPECT_EQ(downloader.download(server.url(), box / page, kAnyBody, nullptr), c.trusted);
            const DownloadFailure failure = downloader.lastFailure();
            EXPECT_EQ(failure.kind,
                      c.trusted ? DownloadFailure::Kind::None : DownloadFailure::Kind::Untrusted);
            // An empty detail is found in any text, at position 0, so this line really tests only
            // the unreadable file, whose name has to appear in the reason.
            EXPECT_NE(failure.detail.find(c.detail), std::string::npos) << failure.detail;
        }
    }
}

}  // namespace
}  // namespace tessaly
