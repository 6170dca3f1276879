#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/sim/sim_fixture.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {
namespace {

std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

bool haveMkvmerge() {
    return std::system("mkvmerge --version >/dev/null 2>&1") == 0;
}

struct JoinCase {
    std::string tag;
    int segments;
    double seconds;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
    *os << c.tag;
}

class SimJoin : public ::testing::TestWithParam<JoinCase> {};

// Consecutive segments joined byte by byte, as the merge script does, make one
// stream that mkvmerge wraps with the recorders' arguments into a file of the
// full length, video as track 0 and audio as track 1.
TEST_P(SimJoin, JoinedSegmentsMuxToTheFullLength) {
    if (!haveMkvmerge()) GTEST_SKIP() << "mkvmerge is not installed";
    const JoinCase& jc = GetParam();
    RunningSim sim;
    auto client = sim.client();
    const auto& channel = *std::find_if(sim->channels().begin(), sim->channels().end(),
                                        [&](const auto& c) { return c.tag == jc.tag; });
    const auto& variant = channel.variants.back();
    const auto playlist = client.Get(channel.path + variant.playlistFile);
    ASSERT_TRUE(playlist);
    const auto l = lines(playlist->body);
    Sandbox box;
    const std::string merged = "Ausgabe" + jc.tag + ".ts";
    {
        std::ofstream out(box / merged, std::ios::binary);
        for (int i = 0; i < jc.segments; ++i) {
            // From the successor of line 7: a window that moves meanwhile still holds it.
            const auto res = client.Get(sim.local(l.at(6 + 2 * (i + 1))));
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            out << res->body;
        }
    }
    const std::string probe = capture("mkvmerge -J '" + (box / merged).string() + "'");
    // Keys are sorted, so the first id and type after "tracks" are those of track 0.
    const std::string tracks = probe.substr(std::min(probe.find("\"tracks\""), probe.size()));
    std::smatch first;
    ASSERT_TRUE(std::regex_search(tracks, first, std::regex(R"re("id":\s*([0-9]+))re"))) << probe;
    EXPECT_EQ(first[1], "0");
    ASSERT_TRUE(std::regex_search(tracks, first, std::regex(R"re("type":\s*"([a-z]+)")re")));
    EXPECT_EQ(first[1], "video");

    // Timestamps and continuity counters run on across the joins: the stream
    // is as long as its segments together and decodes without a complaint.
    const std::string joined = "'" + (box / merged).string() + "'";
    EXPECT_NEAR(
        std::stod("0" +
                  capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + joined)),
        jc.seconds, 0.1);
    EXPECT_EQ(capture("ffmpeg -nostdin -hide_banner -v warning -i " + joined + " -f null - 2>&1"),
              "");

    const std::string command = "cd '" + box.path().string() + "' && mkvmerge -o Ausgabe" + jc.tag +
                                ".mkv --forced-track 0:no --forced-track 1:no -a 1 -d 0 -S -T "
                                "--no-global-tags --no-chapters '(' " +
                                merged + " ')' --track-order 0:0,0:1 >mkvmerge.log 2>&1";
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << readFile(box / "mkvmerge.log");  // 1 would mean warnings
    const std::string info =
        capture("mkvmerge -J '" + (box / ("Ausgabe" + jc.tag + ".mkv")).string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"("type":\s*"video")"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"("type":\s*"audio")"))) << info;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex(R"("duration":\s*([0-9]+))"))) << info;
    EXPECT_NEAR(std::stod(m[1]) / 1e9, jc.seconds, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Channels, SimJoin,
                         ::testing::Values(JoinCase{"Morv", 6, 60.0}, JoinCase{"Quil", 5, 20.0}),
                         [](const auto& info) { return info.param.tag; });

TEST(SimMedia, SegmentSizeOptionFixesEverySegment) {
    sim::SimOptions options;
    options.segmentSize = 1'000'000;
    RunningSim sim(options);
    auto client = sim.client();
    for (const auto& c : sim->channels()) {
        for (const auto& v : {c.variants.front(), c.variants.back()}) {
            const auto res = client.Get(c.path + sim::segmentName(c, v, sim->liveEdge(c.tag)));
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 200);
            EXPECT_EQ(res->body.size(), 1'000'000u / 188 * 188 + 188) << c.tag;
            EXPECT_EQ(res->body.size() % 188, 0u);
            EXPECT_EQ(res->body[0], 0x47);
        }
    }
}

}  // namespace
}  // namespace tessaly::test
