// A recording planned in the planner runs through SCHTASKS, the real at
// daemon and the relay, and records unattended.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <thread>

#include "channels/morv.h"
#include "common/ascii.h"
#include "common/local_time.h"
#include "grabber/plan_form.h"
#include "platform/posix/posix_shell.h"
#include "tests/integration/harness.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets (or, without a value, removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The script of the at job that starts the relay of `folder`, or "".
std::string atJobFor(const std::filesystem::path& folder) {
    std::istringstream queue(runCapture("atq"));
    for (std::string line; std::getline(queue, line);) {
        const std::string id = line.substr(0, line.find_first_of(" \t"));
        if (!allAsciiDigits(id)) continue;
        const std::string script = runCapture("at -c " + id);
        if (script.find(folder.string() + "/Forwick.exe") != std::string::npos) return script;
    }
    return "";
}

TEST(PlannedRecording, RunsAtThePlannedMinuteThroughAtAndTheRelay) {
    ASSERT_FALSE(runCapture("pgrep -x atd").empty()) << "the at daemon must run (atd)";
    InstalledSuite suite;

    // The current minute: the at daemon runs a job planned for it at once.
    // Late in a minute, the next one, so that the minute has not passed by
    // the time SCHTASKS checks it.
    std::time_t when = std::time(nullptr);
    if (when % 60 > 45) {
        std::this_thread::sleep_for(std::chrono::seconds(60 - when % 60));
        when = std::time(nullptr);
    }
    const LocalMinute start = localMinute(when - when % 60);

    FakeEventPump pump;
    FakeClock clock;
    PosixShell shell(pump, clock);
    FakeMessageBox messages;
    RecordingFolder folder(suite.dir(), shell);
    // As in the recorder, whose install folder comes first on its children's PATH.
    ScopedEnv path("PATH", suite.dir().string() + ":" + std::getenv("PATH"));
    // The planner's desktop, which is gone when the job runs: the job carries
    // it, and the recorder falls back to running without one.
    const std::string display = goneDisplay();
    ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    ScopedEnv displayVar("DISPLAY", display);
    ScopedEnv xauthority("XAUTHORITY", suite.dir().string() + "/Xauthority");
    PlanForm plan(kMorvProfile, suite.dir().string() + "/", {folder, messages, clock, kPosixFacts});
    plan.FormCreate();
    plan.view().cal = {start.year, start.month, start.day};
    plan.view().time = clockTime(start);
    plan.view().taskName = "Integration Morv";
    plan.view().minutes = "1";
    plan.Button1Click();
    ASSERT_TRUE(messages.shown.empty());
    // The command, and under it the scheduler's success line.
    const std::string command = readFile(suite.dir() / "AP.cmd");
    ASSERT_TRUE(plan.view().memo1.starts_with(command + "\nERFOLGREICH")) << plan.view().memo1;
    EXPECT_TRUE(command.ends_with("Forwick.exe Morv 1 5\""));

    std::string job;
    ASSERT_TRUE(waitFor([&] { return !(job = atJobFor(suite.dir())).empty(); }, 10s))
        << "no at job registered";
    EXPECT_NE(job.find("\nexport DISPLAY='" + display + "'\n"), std::string::npos) << job;
    EXPECT_NE(job.find("\nexport XAUTHORITY='" + suite.dir().string() + "/Xauthority'\n"),
              std::string::npos)
        << job;
    // The relay gave the recorder the install folder as working directory:
    // the recording lands there.
    ASSERT_TRUE(suite.waitForRecording("Morv", 240s));
    EXPECT_EQ(suite.readStat("StatsMorv", "Datei"), "6");
    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.hasVideo && mkv.hasAudio);
    EXPECT_NEAR(mkv.seconds, 60, 1.5);
}

TEST(PlannedRecording, RelayLogsARecorderThatIsNotThere) {
    Sandbox install;
    std::filesystem::copy_file(std::filesystem::path(TESSALY_SUITE_DIR) / "Forwick.exe",
                               install / "Forwick.exe");
    Process relay(install / "Forwick.exe", {"Morv", "1", "5"}, install.path(),
                  install / "relay.out");
    EXPECT_EQ(relay.wait(30s), 1);
    const std::string line = "Forwick: Exception: Das Aufnahmeprogramm \"" +
                             (install / "Morv.exe").string() +
                             "\" gibt es nicht; die geplante Aufnahme unterbleibt.\n";
    const std::string log = readFile(install / "Meldungen.txt");
    EXPECT_TRUE(log.ends_with(line)) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A recorder killed in the middle of a planned night is started again by the
// relay, goes on with its unfinished recording, and the night's file is made.
TEST(PlannedRecording, RelayRestartsAKilledRecorderAndTheRecordingIsMade) {
    // Slow parts, so the recorder is still fetching when it is killed.
    InstalledSuite suite({"--rate", "300"});
    const std::string command =
        "exec env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY ./Forwick.exe Morv 1 5";
    Process relay("/bin/sh", {"-c", command}, suite.dir(), suite.dir() / "relay.out");
    const fs::path morv = fs::weakly_canonical(suite.dir() / "Morv.exe");
    ASSERT_TRUE(
        waitFor([&] { return fs::exists(suite.dir() / "EinzelteileMorv" / "0002.ts"); }, 120s));
    const std::vector<pid_t> first = processesRunning(morv);
    ASSERT_EQ(first.size(), 1u) << readFile(suite.dir() / "Meldungen.txt");
    kill(first[0], SIGKILL);
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<pid_t> now = processesRunning(morv);
            return !now.empty() && now[0] != first[0];
        },
        30s))
        << readFile(suite.dir() / "Meldungen.txt") << readFile(suite.dir() / "relay.out");
    ASSERT_TRUE(suite.waitForRecording("Morv", 240s)) << readFile(suite.dir() / "Meldungen.txt");
    EXPECT_EQ(relay.wait(60s), 0) << readFile(suite.dir() / "relay.out");
    EXPECT_EQ(suite.readStat("StatsMorv", "Datei"), "6");
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Forwick: " + suite.dir().string() +
                       "/Morv.exe endete unerwartet (Status 137) und wird in 5 Sekunden neu "
                       "gestartet (Neustart 1 von 10)."),
              std::string::npos)
        << log;
    EXPECT_TRUE(inspectMkv(suite.dir() / "AusgabeMorv.mkv").hasVideo);
}

TEST(PlannedRecording, SchedulerRefusalIsShownInTheBox) {
    Sandbox sandbox;
    FakeEventPump pump;
    FakeClock clock;
    PosixShell shell(pump, clock);
    FakeMessageBox messages;
    RecordingFolder folder(sandbox.path(), shell);
    ScopedEnv path("PATH", std::string(TESSALY_SUITE_DIR) + ":" + std::getenv("PATH"));
    struct Case {
        const char* taskName;
        PlanDate date;
        const char* time;
        const char* shown;
    };
    for (const Case& c : {
             Case{"Vergangen",
                  {2015, 3, 7},
                  "20:15",
                  "Fehler: Die Startzeit liegt in der Vergangenheit."},
             Case{"",
                  {2099, 3, 7},
                  "20:15",
                  "Fehler: Ungültiger Aufgabenname für /TN (leer oder mit Steuerzeichen)."},
             // The planner names a time that is none before the scheduler sees it.
             Case{"Spät", {2099, 3, 7}, "25:99", "Fehler!"},
         }) {
        PlanForm plan(kMorvProfile, std::string(TESSALY_SUITE_DIR) + "/",
                      {folder, messages, clock, kPosixFacts});
        plan.FormCreate();
        plan.view().cal = c.date;
        plan.view().time = c.time;
        plan.view().taskName = c.taskName;
        plan.view().minutes = "1";
        plan.Button1Click();
        ASSERT_EQ(messages.shown.size(), 1u) << c.shown;
        EXPECT_TRUE(messages.shown[0].starts_with(c.shown)) << messages.shown[0];
        messages.shown.clear();
    }
}

}  // namespace
}  // namespace tessaly::test
