// Long runs: a recording of over a thousand parts through many pauses, the
// merge past part 9999, and all recorders and the monitor on one Stat.ini.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "common/settings.h"
#include "common/stat_ini.h"
#include "tests/integration/harness.h"
#include "tests/integration/stat_ini_watcher.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string partName(long part) {
    char name[32];
    std::snprintf(name, sizeof name, "%04ld.ts", part);
    return name;
}

// A number from the simulator's state (JSON), e.g. "probeRequests".
long stateNumber(const InstalledSuite& suite, const std::string& key) {
    std::smatch m;
    const std::string state = suite.simulatorGet("/_control/state");
    if (!std::regex_search(state, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stol(m[1]);
}

struct Usage {
    long rssKb = 0;
    long peakKb = 0;
    long fds = 0;
};

// Resident and peak memory and open descriptors of a process, from /proc.
Usage usageOf(pid_t pid) {
    Usage usage;
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::istringstream status(readFile(proc / "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) usage.rssKb = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) usage.peakKb = std::stol(line.substr(6));
    }
    std::error_code ec;
    for (auto it = fs::directory_iterator(proc / "fd", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        ++usage.fds;
    }
    return usage;
}

Usage highest(const Usage& a, const Usage& b) {
    return {std::max(a.rssKb, b.rssKb), std::max(a.peakKb, b.peakKb), std::max(a.fds, b.fds)};
}

TEST(Soak, ThousandPartsThroughPausesEachTheSegmentServedWithFlatMemoryAndFiles) {
    // Ten segments a second at the live edge and a pause of two seconds: the
    // run catches up with an hour's window (360 parts), then pauses dozens of
    // times. Segments are as small as the simulator makes them.
    InstalledSuite suite({"--speed", "100", "--segment-size", "1", "--window", "3600"},
                         {{"Morv", {{"PauseSeconds", "2"}}}});
    constexpr long kMinutes = 167;  // six parts a minute
    constexpr long kParts = kMinutes * 6;
    auto morv = suite.startRecorder("Morv", {std::to_string(kMinutes), "5"});

    // Usage after the first three pauses, and over the last hundred parts.
    Usage early;
    Usage late;
    const fs::path parts = suite.dir() / "EinzelteileMorv";
    long stored = 0;
    const bool reachedEnd = waitFor(
        [&] {
            const long legs = stateNumber(suite, "probeRequests");
            stored = std::atol(suite.readStat(statsSection("Morv"), "Datei").c_str());
            if (!morv->running() || stored >= kParts) return true;
            const Usage now = usageOf(morv->pid());
            if (legs >= 4 && legs <= 6) early = highest(early, now);
            if (stored >= kParts - 100) late = highest(late, now);
            return false;
        },
        300s);
    ASSERT_TRUE(reachedEnd) << "stored " << stored << " parts";
    ASSERT_TRUE(suite.waitForRecording("Morv", 180s)) << readFile(suite.dir() / "Morv.out");
    const long legs = stateNumber(suite, "probeRequests");
    EXPECT_GE(legs, 4) << "at least three pauses";
    std::cout << kParts << " parts in " << legs << " legs; after three pauses " << early.rssKb
              << " kB resident, " << early.peakKb << " kB peak, " << early.fds
              << " descriptors; near the end " << late.rssKb << ", " << late.peakKb << ", "
              << late.fds << "\n";

    ASSERT_GT(early.rssKb, 0) << "no usage measured after the first pauses";
    ASSERT_GT(late.rssKb, 0) << "no usage measured near the end";
    EXPECT_LE(late.rssKb, early.rssKb + 8 * 1024) << "resident memory grows";
    EXPECT_LE(late.peakKb, early.peakKb + 8 * 1024) << "peak memory grows";
    // A body in flight holds a file and perhaps a new connection: how many
    // are in flight when a sample is taken varies, a leak grows with the legs.
    EXPECT_LE(late.fds, early.fds + kDefaultParallelDownloads) << "open descriptors grow";

    // Each part is the segment the simulator serves for its number: the last
    // part's number is in Stat.ini, the others count back from it. Segments
    // differ in their timestamps, so a part missing or stored twice shows.
    ASSERT_NE(suite.simulatorGet("/_control/expired?keep=1"), "");
    const std::string lastUrl = suite.readStat(statsSection("Morv"), "URL");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(lastUrl, m, std::regex(R"(^http://[^/]+(/.*segment)([0-9]{9})(.*)$)")))
        << lastUrl;
    const std::string head = m[1], tail = m[3];
    const long lastNumber = std::stol(m[2]);
    httplib::Client client(lastUrl.substr(0, lastUrl.find('/', 7)));
    long mismatches = 0;
    for (long part = 1; part <= kParts; ++part) {
        const auto res = client.Get(head + std::to_string(lastNumber - kParts + part) + tail);
        ASSERT_TRUE(res && res->status == 200) << part;
        if (readFile(parts / partName(part)) != res->body && ++mismatches <= 5) {
            ADD_FAILURE() << "part " << part << " is not segment " << lastNumber - kParts + part;
        }
    }
    EXPECT_EQ(mismatches, 0) << readFile(suite.dir() / "Meldungen.txt");
    EXPECT_FALSE(fs::exists(parts / partName(kParts + 1)));

    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.ok && mkv.hasVideo && mkv.hasAudio);
    EXPECT_NEAR(mkv.seconds, kParts * 10.0, 2);
}

// A long night of Quil passes part 9999; the merge script joins by number.
TEST(Soak, MergeJoinsPart9999BeforePart10000) {
    Sandbox box;
    constexpr int kParts = 10002;
    fs::create_directory(box / "EinzelteileQuil");
    std::string expected;
    for (int part = 1; part <= kParts; ++part) {
        const std::string body = std::to_string(part) + "\n";
        writeFile(box / "EinzelteileQuil" / partName(part), body);
        expected += body;
    }
    const fs::path script = fs::path(TESSALY_SUITE_DIR) / "MergeQuil.cmd";
    const std::string command =
        "cd '" + box.path().string() + "' && /bin/sh '" + script.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readFile(box / "AusgabeQuil.ts") == expected)
        << "parts out of order around 9999/10000";
}

TEST(Soak, StrictStatIniReaderCatchesBrokenFiles) {
    const std::string good = "[StatsMorv]\r\nDatei=3\r\nvon=6\r\n[InfoMorv]\r\nShowButton=0\r\n";
    std::set<std::string> known;
    EXPECT_EQ(statIniFault(good, known), "");
    EXPECT_EQ(known, (std::set<std::string>{"STATSMORV", "INFOMORV"}));
    for (const std::string& bad :
         {std::string("[StatsMorv]\r\nDatei=3"), std::string("[StatsMorv\r\nDatei=3\r\n"),
          std::string("[StatsMorv]\r\nDatei\r\n"), std::string("Datei=3\r\n"),
          std::string("[StatsMorv]\r\nDatei=3\r\ndatei=4\r\n[InfoMorv]\r\n"),
          std::string("[StatsMorv]\r\n[statsmorv]\r\n[InfoMorv]\r\n"),
          std::string("[StatsMorv]\r\nDa\ntei=3\r\n[InfoMorv]\r\n"),
          std::string("[StatsMorv]\r\nDatei=3\r\n")}) {
        std::set<std::string> seen = known;
        EXPECT_NE(statIniFault(bad, seen), "") << bad;
    }
}

}  // namespace
}  // namespace tessaly::test
