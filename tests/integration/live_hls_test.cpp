// A recorder against servers no one on the team wrote: nginx serving the
// live HLS stream that ffmpeg's HLS muxer writes in real time.
#include <gtest/gtest.h>

#include <sstream>

#include "common/stat_ini.h"
#include "tests/integration/live_hls.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(LiveHls, MorvRecordsAMinuteOfPartsFromNginxAndFfmpeg) {
    LiveHlsServer server({});
    ASSERT_TRUE(server.waitForSegments(3, 30s)) << server.playlist();
    // The playlist's seventh line is its oldest segment, numbered where the
    // channel's settings expect it.
    std::istringstream playlist(server.playlist());
    std::string line;
    for (int i = 0; i < 7; ++i) std::getline(playlist, line);
    EXPECT_TRUE(line.starts_with(server.streamBase() + "segment1")) << server.playlist();

    // Six parts of two seconds; the pause at the live edge is short for the test.
    InstalledSuite suite({},
                         {{"Morv", {{"StreamBase", server.streamBase()}, {"PauseSeconds", "1"}}},
                          {"Allgemein", {{"ProbeUrl", server.rootUrl() + "probe.txt"}}}});
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");

    for (int part = 1; part <= 6; ++part) {
        const fs::path file =
            suite.dir() / "EinzelteileMorv" / ("000" + std::to_string(part) + ".ts");
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_GT(fs::file_size(file), 0u);
    }
    EXPECT_FALSE(fs::exists(suite.dir() / "EinzelteileMorv" / "0007.ts"));
    EXPECT_EQ(suite.readStat(statsSection("Morv"), "Datei"), "6");
    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.ok);
    EXPECT_TRUE(mkv.hasVideo);
    EXPECT_TRUE(mkv.hasAudio);
    // Consecutive segments only: any gap or repeat would change the length.
    EXPECT_NEAR(mkv.seconds, 12, 0.5);
}

}  // namespace
}  // namespace tessaly::test
