#include <gtest/gtest.h>

#include "tests/sim/sim_fixture.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

std::string segmentPath(const sim::ChannelSimulator& s, const std::string& tag, std::int64_t n) {
    for (const auto& c : s.channels()) {
        if (c.tag == tag) return c.path + sim::segmentName(c, c.variants.back(), n);
    }
    return {};
}

int statusOf(httplib::Client& client, const std::string& path) {
    const auto res = client.Head(path);
    return res ? res->status : -1;
}

TEST(SimLiveEdge, SegmentsPastTheEdgeAnswer404) {
    RunningSim sim;
    auto client = sim.client();
    for (const std::string tag : {"Morv", "Quil"}) {
        SCOPED_TRACE(tag);
        const std::int64_t edge = sim->liveEdge(tag);
        EXPECT_EQ(statusOf(client, segmentPath(*sim, tag, edge)), 200);
        // Two ahead, so a tick of the clock during the test cannot make it exist.
        EXPECT_EQ(statusOf(client, segmentPath(*sim, tag, edge + 2)), 404);
    }
}

TEST(SimLiveEdge, SegmentsThatLeftTheWindowAnswer404UnlessKept) {
    RunningSim sim;
    auto client = sim.client();
    for (const std::string tag : {"Morv", "Quil"}) {
        SCOPED_TRACE(tag);
        const std::string expired = segmentPath(*sim, tag, sim->oldest(tag) - 1);
        EXPECT_EQ(statusOf(client, expired), 404);
        ASSERT_TRUE(client.Get("/_control/expired?keep=1"));
        EXPECT_EQ(statusOf(client, expired), 200);
        ASSERT_TRUE(client.Get("/_control/expired?keep=0"));
        EXPECT_EQ(statusOf(client, expired), 404);
    }
    const auto bad = client.Get("/_control/expired?keep=yes");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST(SimLiveEdge, EdgeMovesWithTheSpeedFactor) {
    sim::SimOptions options;
    options.speed = 500;  // 50 ten-second segments a second
    RunningSim sim(options);
    auto client = sim.client();
    const std::int64_t start = sim->liveEdge("Morv");
    const std::int64_t ahead = start + 30;
    EXPECT_EQ(statusOf(client, segmentPath(*sim, "Morv", ahead)), 404);
    ASSERT_TRUE(
        waitFor([&] { return statusOf(client, segmentPath(*sim, "Morv", ahead)) == 200; }, 5s));
    // The window moves along: line 7 now names a later segment.
    const auto& morv = sim->channels().front();
    const auto res = client.Get(morv.path + morv.variants.back().playlistFile);
    ASSERT_TRUE(res);
    const std::string line7 = lines(res->body).at(6);
    const auto prefix = sim->streamBase("Morv").size() + 7;
    EXPECT_GT(std::stoll(line7.substr(prefix, 9)), start - morv.windowSegments() + 30);
}

TEST(SimLiveEdge, AdvanceControlMovesOneChannel) {
    RunningSim sim;
    auto client = sim.client();
    const std::int64_t tobu = sim->liveEdge("Tobu");
    const std::int64_t yorn = sim->liveEdge("Yorn");
    const auto res = client.Get("/_control/advance?channel=tobu&segments=5");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_GE(sim->liveEdge("Tobu"), tobu + 5);
    EXPECT_LT(sim->liveEdge("Yorn"), yorn + 2);
    EXPECT_EQ(statusOf(client, segmentPath(*sim, "Tobu", tobu + 5)), 200);

    const auto state = client.Get("/_control/state?format=text");
    ASSERT_TRUE(state);
    EXPECT_NE(state->body.find("Tobu " + std::to_string(sim->liveEdge("Tobu")) + " "),
              std::string::npos)
        << state->body;
    const auto json = client.Get("/_control/state");
    ASSERT_TRUE(json);
    EXPECT_NE(json->body.find("\"Quil\":{\"edge\":"), std::string::npos) << json->body;
}

}  // namespace
}  // namespace tessaly::test
