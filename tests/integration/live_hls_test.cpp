// A recorder against servers no one on the team wrote: nginx serving the
// live HLS stream that ffmpeg's HLS muxer writes in real time.
#include <gtest/gtest.h>

#include <httplib.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/stat_ini.h"
#include "grabber/transport_stream.h"
#include "tests/integration/live_hls.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Line `number` (from 1) of the server's playlist.
std::string playlistLine(const LiveHlsServer& server, int number) {
    std::istringstream playlist(server.playlist());
    std::string line;
    for (int i = 0; i < number; ++i) std::getline(playlist, line);
    return line;
}

// Morv records a minute (six parts) from `server`, pausing `pauseSeconds` at
// the live edge; the suite it recorded in, with every part present.
std::unique_ptr<InstalledSuite> recordMorvMinute(const LiveHlsServer& server, int pauseSeconds) {
    auto suite = std::make_unique<InstalledSuite>(
        std::vector<std::string>{},
        InstalledSuite::Settings{
            {"Morv",
             {{"StreamBase", server.streamBase()}, {"PauseSeconds", std::to_string(pauseSeconds)}}},
            {"Allgemein", {{"ProbeUrl", server.rootUrl() + "probe.txt"}}}});
    auto morv = suite->startRecorder("Morv", {"1", "5"});
    EXPECT_TRUE(suite->waitForRecording("Morv", 150s)) << readFile(suite->dir() / "Morv.out");
    for (int part = 1; part <= 6; ++part) {
        const fs::path file =
            suite->dir() / "EinzelteileMorv" / ("000" + std::to_string(part) + ".ts");
        EXPECT_TRUE(fs::exists(file) && isTransportStream(file)) << file;
    }
    return suite;
}

TEST(LiveHls, MorvRecordsAMinuteOfPartsFromNginxAndFfmpeg) {
    LiveHlsServer server({});
    ASSERT_TRUE(server.waitForSegments(3, 30s)) << server.playlist();
    // The playlist's seventh line is its oldest segment, numbered where the
    // channel's settings expect it.
    EXPECT_TRUE(playlistLine(server, 7).starts_with(server.streamBase() + "segment1"))
        << server.playlist();

    // Six parts of two seconds; the pause at the live edge is short for the test.
    const auto recorded = recordMorvMinute(server, 1);
    const InstalledSuite& suite = *recorded;
    EXPECT_FALSE(fs::exists(suite.dir() / "EinzelteileMorv" / "0007.ts"));
    EXPECT_EQ(suite.readStat(statsSection("Morv"), "Datei"), "6");
    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.ok);
    EXPECT_TRUE(mkv.hasVideo);
    EXPECT_TRUE(mkv.hasAudio);
    // Consecutive segments only: any gap or repeat would change the length.
    EXPECT_NEAR(mkv.seconds, 12, 0.5);
}

TEST(LiveHls, PauseLongerThanTheListGoesOnFromTheOldestSegmentAndLogsTheGap) {
    LiveHlsServer::Options options;
    options.listSize = 3;  // six seconds, far shorter than the pause
    LiveHlsServer server(options);
    ASSERT_TRUE(server.waitForSegments(3, 30s)) << server.playlist();
    const auto suite = recordMorvMinute(server, 12);
    EXPECT_NE(readFile(suite->dir() / "Meldungen.txt").find("Lücke in der Aufnahme"),
              std::string::npos);
}

// A real server deletes the segments that leave its list, as the simulator
// does with those that leave its window.
TEST(LiveHls, ASegmentThatLeftTheListAnswers404) {
    LiveHlsServer::Options options;
    options.listSize = 2;
    LiveHlsServer server(options);
    ASSERT_TRUE(server.waitForSegments(1, 30s)) << server.playlist();
    const std::string first = playlistLine(server, 7);
    httplib::Client client("127.0.0.1", server.port());
    const std::string path = first.substr(server.rootUrl().size() - 1);
    const auto status = [&] {
        const auto res = client.Get(path);
        return res ? res->status : -1;
    };
    EXPECT_EQ(status(), 200) << first;
    ASSERT_TRUE(waitFor([&] { return status() == 404; }, 30s)) << server.playlist();
    EXPECT_EQ(server.playlist().find(first), std::string::npos);
}

// A recorder killed and started again after its next segment has left the
// list, within the recording's minute: it goes on after the oldest listed
// segment with the gap logged, one recording instead of two halves.
TEST(LiveHls, RestartAfterTheNextSegmentLeftTheListGoesOnWithALoggedGap) {
    LiveHlsServer::Options options;
    options.listSize = 3;  // six seconds
    LiveHlsServer server(options);
    ASSERT_TRUE(server.waitForSegments(3, 30s)) << server.playlist();
    InstalledSuite suite({},
                         {{"Morv", {{"StreamBase", server.streamBase()}, {"PauseSeconds", "1"}}},
                          {"Allgemein", {{"ProbeUrl", server.rootUrl() + "probe.txt"}}}});
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(
        waitFor([&] { return fs::exists(suite.dir() / "EinzelteileMorv" / "0003.ts"); }, 60s));
    ::kill(morv->pid(), SIGKILL);
    EXPECT_NE(morv->wait(10s), -1);
    std::this_thread::sleep_for(10s);  // five segments: the next one has left the list
    morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(suite.readStat(statsSection("Morv"), "Datei"), "6");
    for (const auto& entry : fs::directory_iterator(suite.dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("EinzelteileMorv-"));
    }
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Die unfertige Aufnahme wird nach Teil"), std::string::npos) << log;
    EXPECT_NE(log.find("Lücke in der Aufnahme: Segment"), std::string::npos) << log;
}

}  // namespace
}  // namespace tessaly::test
