/*
 * Checks how runRelay turns the planner's arguments into a watched recorder start, when it starts
 * the recorder again, and what it logs and returns when it gives up or cannot start one. RelayRig
 * hands it a sandbox folder and a fake shell, clock and log. Where a recorder runs, the test first
 * sets the shell's onOpenWatched callback, whose return value is that run's exit status, and then
 * calls run(). The verdict is read from the returned status, the shell's recorded calls and the
 * log lines.
 */
#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "relay/relay.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

// An install folder with stand-ins for the recorders the cases start, and
// the relay's ports over fakes.
struct RelayRig {
    // Must stay ahead of folder, which is built from its path: members are initialised in the
    // order of their declaration.
    test::Sandbox install;
    // The slash at the end is part of the value: program names are appended directly, and the
    // working folder is compared with the whole string.
    std::string folder = utf8FromPath(install.path()) + "/";
    test::FakeShell shell;
    test::FakeClock clock;
    test::FakeMessageLog log;

    RelayRig() {
        // The file called just ".exe" serves the case without arguments, where an empty name plus
        // ".exe" is the whole program name. A program that is not in the folder is refused, as the
        // Yorn.exe case below shows.
        for (const char* exe : {"Morv.exe", "Hesk.exe", ".exe"}) test::writeFile(install / exe, "");
    }
    int run(const std::vector<std::string>& args) {
        return runRelay(args, folder, {shell, clock, log});
    }
};

// file is relative to the install folder. params is the second and third argument joined by one
// blank, a missing one counting as empty: {"Morv", "90"} gives "90 ", and no arguments at all give
// " ".
struct RelayCase {
    // Ends up in the test's name, so it must be unique within the suite and contain only letters
    // and digits.
    const char* label;
    std::vector<std::string> args;
    std::string file;
    std::string params;
};

class RelayCases : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayCases, StartsTheGrabberInTheInstallFolder) {
    const RelayCase& c = GetParam();
    RelayRig rig;
    // Status 0 means the recording finished, so the relay must stop after this one start.
    rig.shell.onOpenWatched = [](const std::string&) { return 0; };
    EXPECT_EQ(rig.run(c.args), 0);
    ASSERT_EQ(rig.shell.calls.size(), 1u);
    EXPECT_EQ(rig.shell.calls[0].file, rig.folder + c.file);
    EXPECT_EQ(rig.shell.calls[0].params, c.params);
    EXPECT_EQ(utf8FromPath(rig.shell.calls[0].workDir), rig.folder);
    EXPECT_TRUE(rig.log.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayCases,
    ::testing::Values(
        RelayCase{"Morv90And5", {"Morv", "90", "5"}, "Morv.exe", "90 5"},
        RelayCase{"NoArguments", {}, ".exe", " "},
        RelayCase{"TwoArguments", {"Morv", "90"}, "Morv.exe", "90 "},
        RelayCase{"FourthDropped", {"Hesk", "30", "-1", "extra"}, "Hesk.exe", "30 -1"},
        // The arguments arrive already split; a quoted one kept its blank.
        RelayCase{"QuotedArgumentPassedAsText", {"Morv", "9 0", "5"}, "Morv.exe", "9 0 5"}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.label); });

// How each run of the recorder ends decides whether the relay starts it
// again: only an abnormal end within the planned time (and the finishing
// time after it), with a pause before each restart and a bound on them.
TEST(Relay, RestartsARecorderThatEndedAbnormallyWhileItsTimeLasts) {
    struct Case {
        const char* what;
        // Each start takes the next status from this list, so it needs one entry for every
        // expected start.
        std::vector<int> ends;        // exit status of each run
        std::chrono::minutes perRun;  // how long each run lasts
        int status;                   // the relay's
        std::size_t starts;
        std::vector<std::string> log;  // beginnings of the lines
    };
    const std::string morv = "Morv.exe endete unerwartet (Status ";
    // The planned time is 90 minutes throughout. A recorder killed at minute 92 is started again
    // and one killed at minute 96 is not, so the limit lies between the two. Status 1 is an
    // ordinary failure and ends the job even at minute 10, while 134, 137 and -1073741819 count as
    // abnormal ends.
    const std::vector<Case> cases = {
        {"finished", {0}, 90min, 0, 1, {}},
        {"failed or unfinished", {1}, 10min, 1, 1, {}},
        {"killed, then finished",
         {137, 0},
         20min,
         0,
         2,
         {morv + "137) und wird in 5 Sekunden neu gestartet (Neustart 1 von 10)."}},
        {"crashed twice, then failed",
         {134, -1073741819, 1},
         1min,
         1,
         3,
         {morv + "134) und wird in 5 Sekunden neu gestartet (Neustart 1 von 10).",
          morv + "-1073741819) und wird in 5 Sekunden neu gestartet (Neustart 2 von 10)."}},
        {"killed in the finishing time", {137, 0}, 92min, 0, 2, {morv + "137) und wird in"}},
        {"killed after the finishing time",
         {137},
         96min,
         1,
         1,
         {morv + "137); die geplante Zeit ist um, er wird nicht neu gestartet."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayRig rig;
        std::deque<int> ends(c.ends.begin(), c.ends.end());
        rig.shell.onOpenWatched = [&](const std::string&) {
            // Moving the clock before returning makes the run last perRun in the relay's eyes when
            // it works out whether time is left.
            rig.clock.advance(c.perRun);
            const int status = ends.front();
            ends.pop_front();
            return status;
        };
        EXPECT_EQ(rig.run({"Morv", "90", "5"}), c.status);
        EXPECT_EQ(rig.shell.calls.size(), c.starts);
        ASSERT_EQ(rig.log.lines.size(), c.log.size());
        for (std::size_t i = 0; i < c.log.size(); ++i) {
            // Only the beginning is compared, so a case may cut its text short, as "137) und wird
            // in" does.
            EXPECT_TRUE(rig.log.lines[i].starts_with(rig.folder + c.log[i])) << rig.log.lines[i];
        }
    }
}

TEST(Relay, GivesUpAfterItsRestartsAndPausesBetweenThem) {
    RelayRig rig;
    std::vector<Clock::TimePoint> startedAt;
    // The callback leaves the clock alone, so the distance between two starts is exactly the
    // relay's own pause.
    rig.shell.onOpenWatched = [&](const std::string&) {
        startedAt.push_back(rig.clock.now());
        return 137;
    };
    // Ten pauses of 5 seconds use up less than one of the 600 minutes, so it is the bound on
    // restarts that ends the job, not the planned time.
    EXPECT_EQ(rig.run({"Morv", "600", "5"}), 1);
    ASSERT_EQ(startedAt.size(), static_cast<std::size_t>(kRelayMaxRestarts + 1));
    for (std::size_t i = 1; i < startedAt.size(); ++i) {
        EXPECT_EQ(startedAt[i] - startedAt[i - 1], kRelayRestartPause);
    }
    // One line for each restart and one for giving up: 10 + 1 = 11.
    ASSERT_EQ(rig.log.lines.size(), static_cast<std::size_t>(kRelayMaxRestarts + 1));
    EXPECT_EQ(rig.log.lines.back(), rig.folder +
                                        "Morv.exe endete unerwartet (Status 137); nach 10 "
                                        "Neustarts wird er nicht mehr gestartet.");
}

// Throws out of openWatched itself instead of delivering the error through the future. raise has
// to be set before the call and has to throw; the empty future after it only satisfies the
// signature.
class ThrowingShell : public test::FakeShell {
public:
    std::function<void()> raise;
    std::future<int> openWatched(const std::string&, const std::string&,
                                 const std::filesystem::path&) override {
        raise();
        return {};
    }
};

// A planned recording that cannot even begin leaves one line and a non-zero
// exit status for whoever looks at the job.
TEST(Relay, ARecorderThatCannotStartIsOneLineAndStatusOne) {
    RelayRig rig;
    // RelayRig creates no Yorn.exe, so the relay must give up before it asks the shell, which is
    // why no call is recorded.
    EXPECT_EQ(rig.run({"Yorn", "90", "5"}), 1);
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Exception: Das Aufnahmeprogramm \"" + rig.folder +
                                       "Yorn.exe\" gibt es nicht; die geplante Aufnahme "
                                       "unterbleibt."});
    EXPECT_TRUE(rig.shell.calls.empty());

    RelayRig refused;
    // Here Morv.exe exists and it is the shell that fails to start it, which gives a different
    // message.
    refused.shell.watchedCannotStart = true;
    EXPECT_EQ(refused.run({"Morv", "90", "5"}), 1);
    EXPECT_EQ(refused.log.lines, std::vector<std::string>{"Exception: " + refused.folder +
                                                          "Morv.exe kann nicht gestartet werden."});

    ThrowingShell shell;
    test::FakeClock clock;
    struct Case {
        std::function<void()> raise;
        std::string line;
    };
    // rig.folder holds a Morv.exe, so each case gets as far as the throwing shell. An exception
    // with a text is logged with it, std::bad_alloc gets its own prefix, and a thrown int, which
    // carries no text, gets a fixed one.
    for (const Case& c : {Case{[] { throw std::runtime_error("Zugriff verweigert"); },
                               "Exception: Zugriff verweigert"},
                          Case{[] { throw std::bad_alloc(); }, "EOutOfMemory: std::bad_alloc"},
                          Case{[] { throw 42; }, "Exception: Unbekannter Fehler"}}) {
        shell.raise = c.raise;
        test::FakeMessageLog log;
        EXPECT_EQ(runRelay({"Morv", "90", "5"}, rig.folder, {shell, clock, log}), 1);
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
    }
}

}  // namespace
}  // namespace tessaly
