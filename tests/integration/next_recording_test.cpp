// One channel recorded again and again in one folder with the real programs:
// every finished recording is kept, and a second start is refused while the
// first one waits out an outage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/harness.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Matroska files of Morv kept under a dated name.
std::vector<fs::path> keptRecordings(const fs::path& dir) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("AusgabeMorv-") && name.ends_with(".mkv")) kept.push_back(entry);
    }
    return kept;
}

TEST(NextRecording, SecondRecordingKeepsTheFirstUnderItsStart) {
    InstalledSuite suite;
    auto first = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(first->wait(30s), 0);
    const std::string firstMkv = readFile(suite.dir() / "AusgabeMorv.mkv");
    ASSERT_FALSE(firstMkv.empty());

    auto second = suite.startRecorder("Morv", {"1", "3"});
    EXPECT_EQ(second->wait(120s), 0) << readFile(suite.dir() / "Morv.out");
    const std::vector<fs::path> kept = keptRecordings(suite.dir());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(readFile(kept[0]), firstMkv);
    const MkvInfo newest = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(newest.ok && newest.hasVideo && newest.hasAudio);
    EXPECT_NEAR(newest.seconds, 60, 1.5);
    EXPECT_NE(readFile(suite.dir() / "AusgabeMorv.mkv"), firstMkv);
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Die fertige Aufnahme \"AusgabeMorv.mkv\" heißt jetzt \"" +
                       kept[0].filename().string() + "\""),
              std::string::npos)
        << log;
}

TEST(NextRecording, SecondIdenticalStartDuringAnOutageIsRefused) {
    InstalledSuite suite({}, {{"Morv", {{"PauseSeconds", "2"}}}});
    ASSERT_NE(suite.simulatorGet("/_control/fault?kind=no-network&count=4"), "");
    auto first = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(waitFor(
        [&] {
            return readFile(suite.dir() / "Meldungen.txt")
                       .find("Keine aktive Internetverbindung! Nach der Pause") !=
                   std::string::npos;
        },
        30s));
    auto second = suite.startRecorder("Morv", {"1", "5"});
    EXPECT_EQ(second->wait(30s), 1) << "it made no recording";
    EXPECT_NE(readFile(suite.dir() / "Meldungen.txt").find("nimmt in diesem Ordner schon auf"),
              std::string::npos);
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(first->wait(30s), 0);
    EXPECT_TRUE(keptRecordings(suite.dir()).empty()) << "nothing recorded twice";
}

// A recording whose mkvmerge failed, then a start with another resolution:
// the old one gets its Matroska file under its start, the new one records
// afresh instead of passing the old parts off as its own.
TEST(NextRecording, UnmadeRecordingIsFinishedUnderItsStartBeforeAnotherResolutionRecords) {
    InstalledSuite suite;
    // mkvmerge cannot write its file where a folder of that name is.
    fs::create_directory(suite.dir() / "AusgabeMorv.mkv");
    auto first = suite.startRecorder("Morv", {"1", "5"});
    EXPECT_EQ(first->wait(120s), 1) << readFile(suite.dir() / "Meldungen.txt");
    ASSERT_EQ(suite.readStat("InfoMorv", "ShowButton"), "0");
    const std::string firstUrl = suite.readStat("StatsMorv", "URL");
    fs::remove(suite.dir() / "AusgabeMorv.mkv");

    auto second = suite.startRecorder("Morv", {"1", "3"});
    EXPECT_EQ(second->wait(120s), 0) << readFile(suite.dir() / "Morv.out");
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_EQ(log.find("Die unfertige Aufnahme wird"), std::string::npos) << log;
    const std::vector<fs::path> kept = keptRecordings(suite.dir());
    ASSERT_EQ(kept.size(), 1u) << log;
    for (const fs::path& file : {kept[0], suite.dir() / "AusgabeMorv.mkv"}) {
        const MkvInfo mkv = inspectMkv(file);
        EXPECT_TRUE(mkv.ok && mkv.hasVideo && mkv.hasAudio) << file;
        EXPECT_NEAR(mkv.seconds, 60, 1.5) << file;
    }
    EXPECT_NE(readFile(kept[0]), readFile(suite.dir() / "AusgabeMorv.mkv"));
    // "segment" and the number, then the variant's bit rate.
    const auto variantOf = [](const std::string& url) {
        return url.substr(url.find("segment") + 16);
    };
    EXPECT_NE(variantOf(suite.readStat("StatsMorv", "URL")), variantOf(firstUrl));
}

}  // namespace
}  // namespace tessaly::test
