// The monitor's poll with the real process list while real recorders run.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/posix/proc_process_list.h"
#include "platform/shared/system_clock.h"
#include "status/status_form.h"
#include "tests/integration/harness.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly::test {
namespace {

using namespace std::chrono_literals;

TEST(StatusWithRecorders, ListsBothRunningRecordersAndStartsOnlyOneMonitor) {
    SystemClock clock;
    ProcProcessList processes(clock);
    // A monitor of another install (of another user, say) does not keep the
    // recorders from starting their own.
    const Sandbox other;
    std::filesystem::copy_file("/bin/sleep", other / "Status.exe");
    Process foreign(other / "Status.exe", {"600"}, other.path());
    // A window of three segments and a long pause: both recorders catch up,
    // pause at the live edge and keep running (a recorder without a display
    // ends once its recording is complete).
    InstalledSuite suite({"--window", "30"}, {{"Hesk", {{"PauseSeconds", "600"}}},
                                              {"Morv", {{"PauseSeconds", "600"}}}});
    const auto stored = [&](const std::string& tag) {
        const std::string datei = suite.readStat("Stats" + tag, "Datei");
        return datei.empty() ? 0 : std::stoi(datei);
    };
    // The first recorder starts the monitor; the second finds it running.
    auto hesk = suite.startRecorder("Hesk", {"1", "6"});
    ASSERT_TRUE(waitFor([&] { return stored("Hesk") >= 1; }, 60s))
        << readFile(suite.dir() / "Hesk.out");
    const auto monitor = std::filesystem::weakly_canonical(suite.dir() / "Status.exe");
    ASSERT_TRUE(waitFor([&] { return !processesRunning(monitor).empty(); }, 10s));
    EXPECT_TRUE(runsIn("Status.exe", suite.dir()));
    auto morv = suite.startRecorder("Morv", {"1", "5"});
    ASSERT_TRUE(waitFor([&] { return stored("Morv") >= 1; }, 60s))
        << readFile(suite.dir() / "Morv.out");
    EXPECT_EQ(processesRunning(monitor).size(), 1u);
    ASSERT_TRUE(hesk->running());
    ASSERT_TRUE(morv->running());

    FakeShell shell;
    RecordingFolder folder(suite.dir(), shell);
    StatusForm form(suite.dir(), kPosixFacts, {processes, folder});
    form.FormCreate();
    form.Timer1Timer();
    // Other test programs may run recorders too; these two are listed in channel order.
    const auto& items = form.view().statusOf.items;
    const auto morvAt = std::find(items.begin(), items.end(), "Morv");
    const auto heskAt = std::find(items.begin(), items.end(), "Hesk");
    ASSERT_NE(morvAt, items.end());
    ASSERT_NE(heskAt, items.end());
    EXPECT_LT(morvAt, heskAt);

    form.view().statusOf.select(static_cast<int>(heskAt - items.begin()));
    form.StatusOfChange();
    EXPECT_TRUE(waitFor(
        [&] {
            form.Timer1Timer();
            return form.view().eiText == "Datei " + std::to_string(stored("Hesk")) + " von 6";
        },
        10s))
        << form.view().eiText;
    EXPECT_FALSE(form.view().playFVisible);
}

}  // namespace
}  // namespace tessaly::test
