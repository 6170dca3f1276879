// Playlists that cannot be read, at the planned minute, at a later leg and at
// a restart after a kill, for both steppings: the real recorders against the
// simulator, which gives each fault once.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <tuple>
#include <vector>

#include "common/stat_ini.h"
#include "grabber/number_text.h"
#include "tests/integration/harness.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Moment { PlannedMinute, LaterLeg, Restart };

struct Channel {
    std::string tag;
    std::string resolution;  // index
    int parts;               // of two minutes
    std::string noNumber;    // what a page in place of the playlist is logged as
};

const Channel kMorv{"Morv", "5", 12, "Zeile 7 der Wiedergabeliste ist keine Segmentadresse."};
const Channel kQuil{"Quil", "3", 30, "Zeile 7 der Wiedergabeliste nennt keine Segmentnummer."};

int countParts(const fs::path& dir, const std::string& tag) {
    int n = 0;
    while (fs::exists(dir / ("Einzelteile" + tag) / (NumToFileName(n + 1) + ".ts"))) ++n;
    return n;
}

// Arms the four playlist faults for the channel's next four playlist requests,
// one each, in this order.
void armPlaylistFaults(const InstalledSuite& suite, const std::string& tag) {
    for (const char* kind : {"playlist-error", "playlist-html", "playlist-empty", "playlist-cut"}) {
        ASSERT_EQ(suite.simulatorGet(std::string("/_control/fault?kind=") + kind +
                                     "&count=1&channel=" + tag),
                  "ok\n");
    }
}

// Records two minutes of `channel` unattended; the faults come at `moment`.
void recordThroughPlaylistFaults(const Channel& channel, Moment moment) {
    // A short window and a fast clock: the first leg reaches the live edge
    // after a few parts, so that later legs fetch the playlist again.
    InstalledSuite suite({"--window", "30", "--speed", "4"},
                         {{channel.tag, {{"PauseSeconds", "1"}}}});
    const std::vector<std::string> args{"2", channel.resolution};
    if (moment == Moment::PlannedMinute) armPlaylistFaults(suite, channel.tag);
    auto recorder = suite.startRecorder(channel.tag, args);
    if (moment != Moment::PlannedMinute) {
        ASSERT_TRUE(waitFor([&] { return countParts(suite.dir(), channel.tag) >= 3; }, 60s));
    }
    if (moment == Moment::Restart) {
        ::kill(recorder->pid(), SIGKILL);
        EXPECT_NE(recorder->wait(10s), -1);
    }
    if (moment != Moment::PlannedMinute) armPlaylistFaults(suite, channel.tag);
    if (moment == Moment::Restart) recorder = suite.startRecorder(channel.tag, args);

    ASSERT_TRUE(suite.waitForRecording(channel.tag, 240s))
        << readFile(suite.dir() / "Meldungen.txt");
    EXPECT_EQ(recorder->wait(60s), 0) << readFile(suite.dir() / (channel.tag + ".out"));
    EXPECT_EQ(countParts(suite.dir(), channel.tag), channel.parts);
    EXPECT_EQ(suite.readStat(statsSection(channel.tag), "Datei"), std::to_string(channel.parts));
    for (const auto& entry : fs::directory_iterator(suite.dir())) {
        EXPECT_FALSE(
            entry.path().filename().string().starts_with("Einzelteile" + channel.tag + "-"))
            << "no parts set aside";
    }
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    for (const std::string& cause :
         {std::string("Die Wiedergabeliste konnte nicht geladen werden."), channel.noNumber,
          std::string("Die Wiedergabeliste ist leer."),
          std::string("Die Wiedergabeliste endet mitten in Zeile 7.")}) {
        EXPECT_NE(log.find(cause), std::string::npos) << cause << "\n" << log;
    }
    EXPECT_EQ(log.find("Fehlerhafter Startparameter"), std::string::npos) << log;
    if (moment == Moment::Restart) {
        EXPECT_NE(log.find("Die unfertige Aufnahme wird nach Teil"), std::string::npos) << log;
    }
}

class PlaylistFaults : public testing::TestWithParam<std::tuple<const Channel*, Moment>> {};

TEST_P(PlaylistFaults, AreWaitedOutAndTheRecordingIsMade) {
    recordThroughPlaylistFaults(*std::get<0>(GetParam()), std::get<1>(GetParam()));
}

std::string caseName(const testing::TestParamInfo<PlaylistFaults::ParamType>& info) {
    constexpr const char* kMoments[] = {"AtThePlannedMinute", "AtALaterLeg", "AtARestart"};
    return std::get<0>(info.param)->tag + kMoments[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(, PlaylistFaults,
                         testing::Combine(testing::Values(&kMorv, &kQuil),
                                          testing::Values(Moment::PlannedMinute, Moment::LaterLeg,
                                                          Moment::Restart)),
                         caseName);

}  // namespace
}  // namespace tessaly::test
