#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "platform/posix/child_process.h"
#include "tests/sim/sim_fixture.h"
#include "tests/support/sandbox.h"
#include "tools/channel_sim/base_media.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

TEST(SimOptions, CommandLine) {
    const auto ok =
        sim::parseSimArgs({"--host", "127.0.0.1", "--port=0", "--speed", "2.5", "--window", "60",
                           "--segment-size", "500000", "--rate", "250", "--fault", "drop:2",
                           "--fault", "no-probe", "--cache", "/tmp/x", "--keep-expired"});
    ASSERT_EQ(ok.error, "");
    EXPECT_EQ(ok.options.port, 0);
    EXPECT_DOUBLE_EQ(ok.options.speed, 2.5);
    EXPECT_EQ(ok.options.windowSeconds, 60);
    EXPECT_EQ(ok.options.segmentSize, 500000u);
    EXPECT_DOUBLE_EQ(ok.options.rateKBytesPerSecond, 250);
    ASSERT_EQ(ok.options.faults.size(), 2u);
    EXPECT_EQ(ok.options.faults[0].kind, sim::FaultKind::Drop);
    EXPECT_EQ(ok.options.faults[0].count, 2);
    EXPECT_EQ(ok.options.faults[1].kind, sim::FaultKind::NoProbe);
    EXPECT_EQ(ok.options.faults[1].count, -1);
    EXPECT_EQ(ok.options.cacheDir, "/tmp/x");
    EXPECT_TRUE(ok.options.keepExpired);
    EXPECT_FALSE(sim::parseSimArgs({}).options.keepExpired);

    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--port", "70000"},
                                               {"--speed", "0"},
                                               {"--speed", "fast"},
                                               {"--window", "-5"},
                                               {"--fault", "melt"},
                                               {"--fault", "drop:0"},
                                               {"--port"},
                                               {"--colour", "blue"}}) {
        EXPECT_NE(sim::parseSimArgs(bad).error, "") << bad[0];
    }
    EXPECT_TRUE(sim::parseSimArgs({"--help"}).help);
}

// The installed program prints its port, serves, and ends cleanly on SIGTERM.
TEST(SimProgram, ServesOnAFreePortAndEndsOnSigterm) {
    const std::filesystem::path program = std::filesystem::path(TESSALY_SUITE_DIR) / "channel_sim";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "channel_sim is not built";
    Sandbox box;
    const std::filesystem::path out = box / "out.txt";
    ChildOptions options;
    options.stdoutFile = out;
    const StartedChild sim =
        startChild({program.string(), "--port", "0", "--cache", simCache().string()}, options);
    ASSERT_TRUE(sim);

    std::smatch m;
    const std::regex listening(R"(^listening on 127\.0\.0\.1:([0-9]+)\n)");
    std::string text;
    const bool up =
        waitFor([&] { return std::regex_search(text = readFile(out), m, listening); }, 60s);
    if (up) {
        httplib::Client client("127.0.0.1", std::stoi(m[1]));
        const auto res = client.Get("/probe.txt");
        EXPECT_TRUE(res && res->status == 200);
    }
    kill(sim.pid, SIGTERM);
    std::optional<int> status;
    const bool ended = waitFor([&] { return (status = childEnded(sim.pid)).has_value(); }, 10s);
    if (!ended) {
        kill(sim.pid, SIGKILL);
        waitForChild(sim.pid);
    }
    EXPECT_TRUE(up) << text;
    EXPECT_TRUE(ended);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tessaly::test

namespace tessaly::test {
namespace {

TEST(SimProgram, BusyPortIsRefused) {
    RunningSim first;
    sim::SimOptions options;
    options.port = first->port();
    options.cacheDir = simCache();
    sim::ChannelSimulator second(options);
    EXPECT_THROW(second.start(), std::runtime_error);
}

TEST(SimProgram, MissingFfmpegIsNamed) {
    Sandbox box;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", box.path().c_str(), 1);
    try {
        (void)sim::loadBaseSegment(box / "cache", 10);
        ADD_FAILURE() << "no error without ffmpeg";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ffmpeg was not found"), std::string::npos)
            << e.what();
    }
    setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace tessaly::test
