#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/sim/sim_fixture.h"

namespace tessaly::test {
namespace {

struct Fetch {
    bool complete = false;
    int status = -1;
    std::size_t contentLength = 0;
    std::size_t received = 0;
};

Fetch fetch(const RunningSim& sim, const std::string& path) {
    auto client = sim.client();
    Fetch f;
    const auto res = client.Get(
        path,
        [&](const httplib::Response& r) {
            f.status = r.status;
            if (r.has_header("Content-Length")) {
                f.contentLength = std::stoull(r.get_header_value("Content-Length"));
            }
            return true;
        },
        [&](const char*, std::size_t n) {
            f.received += n;
            return true;
        });
    f.complete = static_cast<bool>(res);
    if (res) f.status = res->status;
    return f;
}

std::string control(const RunningSim& sim, const std::string& query) {
    auto client = sim.client();
    const auto res = client.Get("/_control/" + query);
    return res && res->status == 200 ? res->body : "";
}

std::string morvSegment(const RunningSim& sim) {
    const auto& c = sim->channels().front();
    return c.path + sim::segmentName(c, c.variants.back(), sim->liveEdge("Morv"));
}

TEST(SimFaults, DropSendsPartOfTheBodyThenCloses) {
    RunningSim sim;
    ASSERT_EQ(control(sim, "fault?kind=drop&count=1"), "ok\n");
    const Fetch dropped = fetch(sim, morvSegment(sim));
    EXPECT_FALSE(dropped.complete);
    EXPECT_EQ(dropped.status, 200);
    EXPECT_GT(dropped.received, 0u);
    EXPECT_LT(dropped.received, dropped.contentLength);

    const Fetch next = fetch(sim, morvSegment(sim));
    EXPECT_TRUE(next.complete);
    EXPECT_EQ(next.received, next.contentLength);
}

TEST(SimFaults, StallHoldsTheBodyForItsTime) {
    RunningSim sim;
    ASSERT_EQ(control(sim, "fault?kind=stall&count=1&seconds=1"), "ok\n");
    const auto begun = std::chrono::steady_clock::now();
    const Fetch stalled = fetch(sim, morvSegment(sim));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(900));
    EXPECT_FALSE(stalled.complete);
    EXPECT_LT(stalled.received, stalled.contentLength);
}

// Each status fault answers its kind of request for `count` requests, then
// the channel is served again; a fault armed for one channel leaves the others.
TEST(SimFaults, StatusFaultsLastForTheirCount) {
    RunningSim sim;
    const auto& morv = sim->channels().front();
    const std::string playlist = morv.path + morv.variants.back().playlistFile;
    const struct {
        std::string kind;
        std::string path;
        int status;
    } cases[] = {
        {"error", morvSegment(sim), 500},
        {"playlist-error", playlist, 500},
        {"no-probe", "/probe.txt", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(control(sim, "fault?kind=" + c.kind + "&count=5&channel=Hesk"), "ok\n");
        ASSERT_EQ(control(sim, "fault?kind=" + c.kind + "&count=2"), "ok\n");
        // The Hesk fault was armed first, yet these requests pass it by.
        EXPECT_EQ(fetch(sim, c.path).status, c.status);
        EXPECT_EQ(fetch(sim, c.path).status, c.status);
        EXPECT_EQ(fetch(sim, c.path).status, 200);
        ASSERT_EQ(control(sim, "clear"), "ok\n");
    }
    // As without a network: no answer at all.
    ASSERT_EQ(control(sim, "fault?kind=no-network&count=1"), "ok\n");
    EXPECT_FALSE(sim.client().Get("/probe.txt"));
    EXPECT_EQ(fetch(sim, "/probe.txt").status, 200);
}

// Answers 200 with what is no segment or no playlist, as a captive portal
// or a broken CDN does.
TEST(SimFaults, WrongBodiesAnswer200) {
    RunningSim sim;
    const auto& morv = sim->channels().front();
    const std::string playlist = morv.path + morv.variants.back().playlistFile;
    const struct {
        std::string kind;
        std::string path;
        std::string contentType;
        bool html;  // else: the size
    } cases[] = {
        {"html", morvSegment(sim), "text/html", true},
        {"playlist-html", playlist, "text/html", true},
        {"empty", morvSegment(sim), "video/mp2t", false},
        {"playlist-empty", playlist, "application/vnd.apple.mpegurl", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_EQ(control(sim, "fault?kind=" + c.kind + "&count=1"), "ok\n");
        auto client = sim.client();
        const auto res = client.Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.contentType);
        if (c.html) {
            EXPECT_TRUE(res->body.starts_with("<!DOCTYPE html>")) << res->body;
        } else {
            EXPECT_EQ(res->body, "");
        }
        EXPECT_TRUE(client.Get(c.path)->body.starts_with(c.path == playlist ? "#EXTM3U" : "G"));
    }
    ASSERT_EQ(control(sim, "fault?kind=encrypted&count=1"), "ok\n");
    auto keyClient = sim.client();
    const std::string keyed = keyClient.Get(playlist)->body;
    EXPECT_NE(keyed.find("\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x0\n#EXTINF:"),
              std::string::npos)
        << keyed;
    EXPECT_EQ(keyClient.Get(playlist)->body.find("#EXT-X-KEY"), std::string::npos);

    // "playlist-cut" ends within the first segment address, the lines before it whole.
    ASSERT_EQ(control(sim, "fault?kind=playlist-cut&count=1"), "ok\n");
    const std::string cut = sim.client().Get(playlist)->body;
    EXPECT_TRUE(cut.starts_with("#EXTM3U")) << cut;
    EXPECT_EQ(std::ranges::count(cut, '\n'), 6) << cut;
    EXPECT_TRUE(cut.substr(cut.rfind('\n') + 1).starts_with("http")) << cut;
    EXPECT_EQ(cut.find(".ts"), std::string::npos) << cut;

    // "huge" goes on past any real segment, without a length.
    ASSERT_EQ(control(sim, "fault?kind=huge&count=1"), "ok\n");
    constexpr std::size_t kEnough = 80u * 1024 * 1024;
    auto client = sim.client();
    int status = -1;
    bool hasLength = true;
    std::size_t received = 0;
    (void)client.Get(
        morvSegment(sim),
        [&](const httplib::Response& r) {
            status = r.status;
            hasLength = r.has_header("Content-Length");
            return true;
        },
        [&](const char*, std::size_t n) {
            received += n;
            return received < kEnough;
        });
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(hasLength);
    EXPECT_GE(received, kEnough);
}

TEST(SimFaults, BadControlRequestsAreRefused) {
    RunningSim sim;
    auto client = sim.client();
    for (const std::string query :
         {"fault?kind=melt", "fault?kind=drop&count=0", "fault?kind=drop&channel=Nobody",
          "rate?kbytes=-1", "advance?channel=Morv&segments=x"}) {
        const auto res = client.Get("/_control/" + query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << query;
    }
    const auto state = client.Get("/_control/state");
    ASSERT_TRUE(state);
    EXPECT_NE(state->body.find("\"faults\":[]"), std::string::npos) << state->body;
}

TEST(SimFaults, CommandLineFaultLastsUntilCleared) {
    const sim::ParsedArgs parsed = sim::parseSimArgs({"--fault", "error"});
    ASSERT_TRUE(parsed.error.empty());
    RunningSim sim(parsed.options);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch(sim, morvSegment(sim)).status, 500);
    ASSERT_EQ(control(sim, "clear"), "ok\n");
    EXPECT_EQ(fetch(sim, morvSegment(sim)).status, 200);
}

TEST(SimFaults, RateCapSlowsTheBody) {
    RunningSim sim;
    ASSERT_EQ(control(sim, "rate?kbytes=4000"), "ok\n");
    const auto begun = std::chrono::steady_clock::now();
    const Fetch capped = fetch(sim, morvSegment(sim));  // about 3.4 MB
    EXPECT_TRUE(capped.complete);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(700));
    ASSERT_EQ(control(sim, "rate?kbytes=0"), "ok\n");
}

}  // namespace
}  // namespace tessaly::test
