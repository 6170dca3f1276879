// The real recorder programs against the channel simulator, with the real
// scripts and the real mkvmerge.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <set>
#include <thread>

#include "channels/channel_profile.h"
#include "common/ascii.h"
#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "grabber/number_text.h"
#include "grabber/segment_urls.h"
#include "tests/integration/harness.h"
#include "tests/integration/stat_ini_watcher.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The part files of a channel, checked to be numbered 1..n without gaps.
int countParts(const fs::path& dir, const std::string& tag) {
    int n = 0;
    while (fs::exists(dir / ("Einzelteile" + tag) / (NumToFileName(n + 1) + ".ts"))) ++n;
    return n;
}

std::size_t filesIn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

void expectCompleteRecording(const InstalledSuite& suite, const std::string& tag, int parts,
                             double seconds) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(countParts(suite.dir(), tag), parts);
    EXPECT_EQ(filesIn(suite.dir() / ("Einzelteile" + tag)), static_cast<std::size_t>(parts))
        << "no stray or temporary files in the parts folder";
    EXPECT_TRUE(fs::exists(suite.dir() / ("Ausgabe" + tag + ".ts")));
    const MkvInfo mkv = inspectMkv(suite.dir() / ("Ausgabe" + tag + ".mkv"));
    EXPECT_TRUE(mkv.ok);
    EXPECT_TRUE(mkv.hasVideo);
    EXPECT_TRUE(mkv.hasAudio);
    EXPECT_NEAR(mkv.seconds, seconds, 1.5);

    const std::string stats = statsSection(tag);
    EXPECT_EQ(suite.readStat(stats, "Datei"), std::to_string(parts));
    EXPECT_EQ(suite.readStat(stats, "von"), std::to_string(parts));
    EXPECT_EQ(
        suite.readStat(stats, "Dateiname"),
        "Einzelteile" + tag + "/" + (parts < 10 ? "000" : "00") + std::to_string(parts) + ".ts");
    EXPECT_NE(suite.readStat(stats, "URL"), "");
    EXPECT_TRUE(iniValueIsTrue(suite.readStat(infoSection(tag), "ShowButton")));
}

TEST(Recording, UnattendedMinuteGivesSixPartsJoinedFileAndMatroska) {
    InstalledSuite suite;
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");
    expectCompleteRecording(suite, "Morv", 6, 60);
    EXPECT_EQ(morv->wait(30s), 0) << "without a display a recorder ends after its recording";
}

TEST(Recording, ReachesTheLiveEdgePausesAndResumesWithoutLosingASegment) {
    // A short window and a fast clock, so the run catches up with the live
    // edge at once and needs several pauses; a short pause for the test. The
    // window (four segments) still holds the resume point after a slow pause.
    InstalledSuite suite({"--window", "40", "--speed", "5"}, {{"Morv", {{"PauseSeconds", "2"}}}});
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    // Continuous timestamps over all six parts: no segment lost or stored twice.
    expectCompleteRecording(suite, "Morv", 6, 60);
}

TEST(Recording, ResumePointThatLeftTheWindowGoesOnAndLogsTheGap) {
    // Each pause outlasts the window by far (five segments pass, the window
    // holds two): the resume point is gone when it ends, whatever the timing.
    InstalledSuite suite({"--window", "20", "--speed", "10"}, {{"Morv", {{"PauseSeconds", "5"}}}});
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(countParts(suite.dir(), "Morv"), 6);
    EXPECT_EQ(suite.readStat(statsSection("Morv"), "Datei"), "6");
    EXPECT_NE(readFile(suite.dir() / "Meldungen.txt").find("Lücke in der Aufnahme: Segment"),
              std::string::npos);
}

TEST(Recording, OutageAtAResumptionPausesAgainInsteadOfEndingTheRecording) {
    InstalledSuite suite({"--window", "20", "--speed", "5"}, {{"Morv", {{"PauseSeconds", "1"}}}});
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(waitFor([&] { return countParts(suite.dir(), "Morv") >= 1; }, 60s));
    // The next two resumptions find no network.
    ASSERT_NE(suite.simulatorGet("/_control/fault?kind=no-network&count=2"), "");
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(countParts(suite.dir(), "Morv"), 6);
    EXPECT_NE(readFile(suite.dir() / "Meldungen.txt").find("Keine aktive Internetverbindung!"),
              std::string::npos);
}

TEST(Recording, OutageAtThePlannedMinuteIsWaitedOutAndTheRecordingMade) {
    InstalledSuite suite({"--window", "20", "--speed", "5"}, {{"Morv", {{"PauseSeconds", "2"}}}});
    // The planned start finds no network, then a server error, then a
    // portal's page in place of the playlist. The playlist faults are set
    // once the first start has failed: its playlist request, sent beside
    // the probe, would take one of them.
    ASSERT_NE(suite.simulatorGet("/_control/fault?kind=no-network&count=1"), "");
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(waitFor(
        [&] {
            return readFile(suite.dir() / "Meldungen.txt")
                       .find("Keine aktive Internetverbindung!") != std::string::npos;
        },
        60s));
    for (const char* kind : {"playlist-error", "playlist-html"}) {
        ASSERT_NE(suite.simulatorGet(std::string("/_control/fault?kind=") + kind + "&count=1"), "");
    }
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    expectCompleteRecording(suite, "Morv", 6, 60);
    EXPECT_EQ(morv->wait(60s), 0) << readFile(suite.dir() / "Morv.err");
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    for (const char* reason :
         {"Keine aktive Internetverbindung!", "Die Wiedergabeliste konnte nicht geladen werden.",
          "Zeile 7 der Wiedergabeliste ist keine Segmentadresse."}) {
        EXPECT_NE(log.find(std::string(reason) + " Nach der Pause wird es erneut versucht."),
                  std::string::npos)
            << reason << "\n"
            << log;
    }
    EXPECT_EQ(log.find("Fehlerhafter Startparameter!"), std::string::npos) << log;
}

TEST(Recording, DroppedAndStalledSegmentsLeaveNoPartAndAreFetchedAgain) {
    // The faults hit the oldest segments of the window, and the stall outlasts
    // their place in it; this test is about fetching them again, so the
    // simulator keeps serving them.
    InstalledSuite suite({"--keep-expired"}, {{"Morv", {{"PauseSeconds", "2"}}}});
    ASSERT_NE(suite.simulatorGet("/_control/fault?kind=drop&count=1"), "");
    // A stalled segment ends by the downloader's low-speed timeout.
    ASSERT_NE(suite.simulatorGet("/_control/fault?kind=stall&count=1"), "");
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    expectCompleteRecording(suite, "Morv", 6, 60);
}

TEST(Recording, PagesEmptyAndOversizedBodiesAreWaitedOutAndTheFirstOfALegIsLogged) {
    // One request at a time, so the page answers part 1: with several in
    // flight it may answer a later part, whose body is dropped unexamined when
    // an earlier one failed.
    InstalledSuite suite({"--keep-expired"}, {{"Morv", {{"PauseSeconds", "2"}}},
                                              {"Allgemein", {{"ParallelDownloads", "1"}}}});
    // A captive portal's page, an empty answer and 300 MB without a length,
    // each answering one segment request with 200.
    for (const char* kind : {"html", "empty", "huge"}) {
        ASSERT_NE(suite.simulatorGet(std::string("/_control/fault?kind=") + kind + "&count=1"), "");
    }
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    // Each was "not available": the leg paused and the segment came later, whole.
    expectCompleteRecording(suite, "Morv", 6, 60);
    // The page answers the first request and is logged with its URL and type.
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Keine Videodaten: http://127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("Bytes vom Inhaltstyp \"text/html\"; das Segment gilt als noch nicht "
                       "verfügbar."),
              std::string::npos)
        << log;
}

TEST(Recording, AllSixChannelsAtOnceIntoOneFolderAndOneStatIni) {
    // Quil records in legs of five parts with a pause between them, shortened here.
    InstalledSuite suite({}, {{"Quil", {{"PauseSeconds", "2"}}}});
    // The monitor reads Stat.ini meanwhile, and a strict reader far more often.
    Process monitor(suite.dir() / "Status.exe", {}, suite.dir());
    StatIniWatcher watcher(statIniPath(suite.dir()));
    const std::map<std::string, std::string> defaultIndex{
        {"Morv", "5"}, {"Hesk", "6"}, {"Yorn", "3"}, {"Tobu", "4"}, {"Pell", "4"}, {"Quil", "3"}};
    std::vector<std::unique_ptr<Process>> recorders;
    for (const auto& [tag, index] : defaultIndex) {
        recorders.push_back(suite.startRecorder(tag, {"1", index}));
    }
    for (const auto& [tag, index] : defaultIndex) {
        ASSERT_TRUE(suite.waitForRecording(tag, 240s)) << readFile(suite.dir() / (tag + ".out"));
    }
    watcher.stop();
    EXPECT_EQ(watcher.firstFault(), "");
    EXPECT_GT(watcher.reads(), 100);
    const std::set<std::string> sections = watcher.sections();
    for (const auto& [tag, index] : defaultIndex) {
        expectCompleteRecording(suite, tag, tag == "Quil" ? 15 : 6, 60);
        EXPECT_TRUE(sections.contains(toUpperAscii(statsSection(tag)))) << tag;
        EXPECT_TRUE(sections.contains(toUpperAscii(infoSection(tag)))) << tag;
    }
    EXPECT_TRUE(monitor.running());
}

TEST(Recording, JoinOnAFullDiskLeavesThePartsAndStartsNoMkvmerge) {
    InstalledSuite suite;
    writeFile(suite.dir() / "AusgabeMorv.ts", "an earlier recording");
    // Every write of the join ends with "No space left on device".
    fs::create_symlink("/dev/full", suite.dir() / "AusgabeMorv.ts.tmp");
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(waitFor([&] { return suite.readStat(statsSection("Morv"), "Datei") == "6"; }, 60s));
    // Without a display the recorder ends once its recording has failed.
    EXPECT_EQ(morv->wait(60s), 1) << readFile(suite.dir() / "Meldungen.txt");
    EXPECT_FALSE(fs::exists(suite.dir() / "AusgabeMorv.mkv"));
    EXPECT_FALSE(iniValueIsTrue(suite.readStat(infoSection("Morv"), "ShowButton")));
    EXPECT_EQ(countParts(suite.dir(), "Morv"), 6);
}

TEST(Recording, SecondRecorderOfTheSameChannelInTheFolderRefusesToStart) {
    // The first one pauses at the live edge with its parts stored.
    InstalledSuite suite({"--window", "30"}, {{"Morv", {{"PauseSeconds", "600"}}}});
    auto first = suite.startRecorder("Morv", {"2", "5"});
    ASSERT_TRUE(waitFor([&] { return countParts(suite.dir(), "Morv") >= 2; }, 60s));
    const std::string part1 = readFile(suite.dir() / "EinzelteileMorv" / "0001.ts");

    // Another length: the refused start must not write its target either.
    auto second = suite.startRecorder("Morv", {"1", "5"});
    EXPECT_EQ(second->wait(30s), 1) << "it made no recording";
    EXPECT_EQ(suite.readStat(statsSection("Morv"), "von"), "12");
    EXPECT_NE(readFile(suite.dir() / "Meldungen.txt").find("nimmt in diesem Ordner schon auf"),
              std::string::npos);
    EXPECT_EQ(readFile(suite.dir() / "EinzelteileMorv" / "0001.ts"), part1);
    EXPECT_TRUE(first->running());
}

// Starts Morv for two minutes, kills it with SIGKILL once `partsBeforeKill`
// parts are stored, waits `down`, and starts it again with `minutes`.
void killAndRestartMorv(InstalledSuite& suite, int partsBeforeKill, std::chrono::milliseconds down,
                        const std::string& minutes = "2") {
    auto morv = suite.startRecorder("Morv", {"2", "5"});
    ASSERT_TRUE(waitFor([&] { return countParts(suite.dir(), "Morv") >= partsBeforeKill; }, 60s));
    ::kill(morv->pid(), SIGKILL);
    EXPECT_NE(morv->wait(10s), -1);
    std::this_thread::sleep_for(down);
    auto again = suite.startRecorder("Morv", {minutes, "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
}

// The one folder of set-aside Morv parts holds at least `parts` of them.
void expectPartsSetAside(const InstalledSuite& suite, int parts) {
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(suite.dir())) {
        if (!entry.path().filename().string().starts_with("EinzelteileMorv-")) continue;
        ++aside;
        EXPECT_GE(
            countParts(entry.path().parent_path(), entry.path().filename().string().substr(11)),
            parts);
    }
    EXPECT_EQ(aside, 1);
}

TEST(Recording, KilledRecorderStartedAgainGoesOnAfterItsLastPart) {
    // A short window: the recorder pauses at the live edge and is killed mid-recording.
    InstalledSuite suite({"--window", "30", "--speed", "4"}, {{"Morv", {{"PauseSeconds", "1"}}}});
    killAndRestartMorv(suite, 3, 0ms);
    // Continuous timestamps over all twelve parts: nothing lost, nothing twice.
    expectCompleteRecording(suite, "Morv", 12, 120);
    EXPECT_NE(readFile(suite.dir() / "Meldungen.txt").find("Die unfertige Aufnahme wird nach Teil"),
              std::string::npos);
}

TEST(Recording, KilledRecorderStartedAfterItsWindowGoesOnWithALoggedGap) {
    InstalledSuite suite({"--window", "20", "--speed", "10"}, {{"Morv", {{"PauseSeconds", "1"}}}});
    killAndRestartMorv(suite, 3, 4s);  // 40 s of stream: the next segment has left the window
    // Within its planned two minutes: one recording, not two halves.
    EXPECT_EQ(countParts(suite.dir(), "Morv"), 12);
    EXPECT_TRUE(inspectMkv(suite.dir() / "AusgabeMorv.mkv").hasVideo);
    EXPECT_TRUE(iniValueIsTrue(suite.readStat(infoSection("Morv"), "ShowButton")));
    for (const auto& entry : fs::directory_iterator(suite.dir())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("EinzelteileMorv-"));
    }
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Die unfertige Aufnahme wird nach Teil"), std::string::npos) << log;
    EXPECT_NE(log.find("Lücke in der Aufnahme: Segment"), std::string::npos) << log;
}

TEST(Recording, KilledRecorderStartedForAnotherLengthSetsItsPartsAside) {
    // Seven parts of a two-minute recording are no one-minute recording. The
    // window holds eight segments: the first leg stores seven and pauses.
    InstalledSuite suite({"--window", "80", "--speed", "4"}, {{"Morv", {{"PauseSeconds", "1"}}}});
    killAndRestartMorv(suite, 7, 0ms, "1");
    expectCompleteRecording(suite, "Morv", 6, 60);
    expectPartsSetAside(suite, 7);
}

TEST(Recording, KilledDuringFetchAheadLeavesWholePartsInOrderAndARestartGoesOn) {
    // Each answer is capped at 100 kB/s, so a segment of the smallest variant
    // takes about two seconds and four are in flight whenever it is killed.
    InstalledSuite suite({"--rate", "100"}, {{"Morv", {{"PauseSeconds", "1"}}},
                                             {"Allgemein", {{"ParallelDownloads", "4"}}}});
    const fs::path parts = suite.dir() / "EinzelteileMorv";
    auto morv = suite.startRecorder("Morv", {"2", "0"});
    ASSERT_TRUE(waitFor([&] { return countParts(suite.dir(), "Morv") >= 3; }, 60s));
    ::kill(morv->pid(), SIGKILL);
    EXPECT_NE(morv->wait(10s), -1);

    // Only whole parts, numbered without gaps: each is its segment as served.
    const int stored = countParts(suite.dir(), "Morv");
    EXPECT_EQ(filesIn(parts), static_cast<std::size_t>(stored))
        << "nothing else, no body in flight";
    const int recorded = std::stoi(suite.readStat(statsSection("Morv"), "Datei"));
    EXPECT_GE(stored, recorded);
    const std::string lastUrl = suite.readStat(statsSection("Morv"), "URL");
    const IniFile settings(suite.dir() / "Einstellungen.ini");
    const int prefix = PrefixLength(settings.readString("Morv", "StreamBase", ""));
    const std::int32_t lastNumber = segmentNumber(lastUrl, prefix, 9);
    for (int n = 1; n <= stored; ++n) {
        const std::string url = lastUrl.substr(0, prefix) +
                                std::to_string(lastNumber - (recorded - n)) +
                                lastUrl.substr(static_cast<std::size_t>(prefix) + 9);
        EXPECT_EQ(readFile(parts / (NumToFileName(n) + ".ts")),
                  suite.simulatorGet(url.substr(url.find('/', 7))))
            << n;
    }

    auto again = suite.startRecorder("Morv", {"2", "0"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    // Continuous timestamps over all twelve parts: nothing lost, nothing twice.
    expectCompleteRecording(suite, "Morv", 12, 120);
}

}  // namespace
}  // namespace tessaly::test
