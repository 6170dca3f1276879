// Segment bodies cut short on a packet boundary, under a Content-Length that
// says the same: the body alone looks whole. A proxy in front of the
// simulator cuts the first answer of some segments; the recorder must store
// each part as the segment the simulator serves.
#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "channels/channel_profile.h"
#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "grabber/number_text.h"
#include "grabber/segment_urls.h"
#include "tests/integration/harness.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kPacket = 188;

// Forwards every GET to the simulator, with playlists that name the proxy;
// the n-th segment asked for the first time gets the packets `cuts[n]` says,
// with a Content-Length to match.
class CuttingProxy {
public:
    explicit CuttingProxy(std::map<int, std::function<std::size_t(std::size_t)>> cuts)
        : cuts_(std::move(cuts)) {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            httplib::Client simulator("127.0.0.1", simulatorPort_);
            const auto answer = simulator.Get(req.target);
            if (!answer) {
                res.status = 502;
                return;
            }
            res.status = answer->status;
            std::string body = answer->body;
            if (answer->status == 200 && req.path.ends_with(".ts")) {
                body = cut(req.target, body);
            } else {
                // The playlist names the segments on the proxy.
                const std::string from = "127.0.0.1:" + std::to_string(simulatorPort_);
                const std::string to = "127.0.0.1:" + std::to_string(port_);
                for (auto at = body.find(from); at != std::string::npos; at = body.find(from, at)) {
                    body.replace(at, from.size(), to);
                }
            }
            res.set_content(body, answer->get_header_value("Content-Type"));
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CuttingProxy() {
        server_.stop();
        thread_.join();
    }
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;

    void forwardTo(int port) { simulatorPort_ = port; }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] int cutBodies() const { return cutBodies_; }

private:
    std::string cut(const std::string& target, const std::string& body) {
        const std::lock_guard lock(mutex_);
        if (!asked_.insert(target).second) return body;
        const auto it = cuts_.find(static_cast<int>(asked_.size()));
        if (it == cuts_.end()) return body;
        ++cutBodies_;
        return body.substr(0, it->second(body.size() / kPacket) * kPacket);
    }

    std::map<int, std::function<std::size_t(std::size_t)>> cuts_;
    httplib::Server server_;
    std::thread thread_;
    std::atomic<int> simulatorPort_{0};
    int port_ = 0;
    std::mutex mutex_;
    std::set<std::string> asked_;
    std::atomic<int> cutBodies_{0};
};

TEST(CutBody, APartFarShorterThanThePartsBeforeItIsFetchedAgain) {
    // By the order in which segments are first asked for; one at a time, so
    // that this is the order of the parts.
    CuttingProxy proxy({
        {3, [](std::size_t) { return 1; }},                        // a single packet
        {4, [](std::size_t packets) { return packets / 2; }},      // half
        {6, [](std::size_t packets) { return packets * 2 / 3; }},  // two thirds
    });
    InstalledSuite suite({}, {{"Allgemein", {{"ParallelDownloads", "1"}}}});
    proxy.forwardTo(suite.simulatorPort());
    IniFile settings(suite.dir() / "Einstellungen.ini");
    std::string base = settings.readString("Morv", "StreamBase", "");
    const std::string simulatorHost = "127.0.0.1:" + std::to_string(suite.simulatorPort());
    base.replace(base.find(simulatorHost), simulatorHost.size(),
                 "127.0.0.1:" + std::to_string(proxy.port()));
    settings.writeString("Morv", "StreamBase", base);

    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(proxy.cutBodies(), 3);

    const std::string lastUrl = suite.readStat(statsSection("Morv"), "URL");
    const int prefix = PrefixLength(base);
    const std::int32_t lastNumber = segmentNumber(lastUrl, prefix, 9);
    for (int n = 1; n <= 6; ++n) {
        const std::string url = lastUrl.substr(0, prefix) + std::to_string(lastNumber - (6 - n)) +
                                lastUrl.substr(static_cast<std::size_t>(prefix) + 9);
        EXPECT_EQ(readFile(suite.dir() / "EinzelteileMorv" / (NumToFileName(n) + ".ts")),
                  suite.simulatorGet(url.substr(url.find('/', 7))))
            << "part " << n;
    }
    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.ok);
    EXPECT_NEAR(mkv.seconds, 60, 1.5);
}

}  // namespace
}  // namespace tessaly::test
