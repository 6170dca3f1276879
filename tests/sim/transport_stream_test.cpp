#include <gtest/gtest.h>

#include "grabber/transport_stream.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {
namespace {

// Every segment the simulator serves passes the recorders' check of a body,
// at the variants' own sizes and at a size that is no whole number of packets.
TEST(SimSegments, AreTransportStreamsToTheRecorders) {
    for (const std::optional<std::size_t> size :
         {std::optional<std::size_t>{}, std::optional<std::size_t>{1'000'001}}) {
        sim::SimOptions options;
        options.segmentSize = size;
        RunningSim sim(options);
        auto client = sim.client();
        Sandbox box;
        for (const auto& channel : sim->channels()) {
            for (const auto& variant : channel.variants) {
                SCOPED_TRACE(channel.tag + " " + variant.playlistFile);
                const auto res = client.Get(
                    channel.path + sim::segmentName(channel, variant, sim->liveEdge(channel.tag)));
                ASSERT_TRUE(res && res->status == 200);
                writeFile(box / "0001.ts", res->body);
                EXPECT_TRUE(isTransportStream(box / "0001.ts")) << res->body.size();
            }
        }
    }
}

}  // namespace
}  // namespace tessaly::test
