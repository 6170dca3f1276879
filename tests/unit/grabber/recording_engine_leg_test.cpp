// Legs of a fixed-position recording: the parts they store, the pause at the
// live edge, the resumption and the target.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "common/utf8_path.h"
#include "grabber/merge_command.h"
#include "ports/system_facts.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::writeFile;

// Runs a whole recording in one StartClick and checks what it leaves in the parts folder,
// Stat.ini, the shell calls and the view. Segment `first` itself is not stored: part n holds
// segment first + n.
TEST(FixedRun, FreshRunToTargetStoresSuccessorsOfLine7AndCompletes) {
    // The part paths the keys name use the separator of the system recorded on.
    for (const SystemFacts* system : {&kPosixFacts, &kWindowsFacts}) {
        SCOPED_TRACE(system->pathSeparator);
        Rig rig(kMorvProfile, 1, *system);
        const std::string parts = std::string("EinzelteileMorv") + system->pathSeparator;
        // Twenty segments against a target of six: the run has to end by its target, not at the
        // live edge.
        rig.live = rig.first + 20;
        rig.servePlaylist();
        rig.setMinutes("1");  // six parts
        ASSERT_EQ(rig.state().CalFileNum, 6);

        // At each segment fetch the keys describe the part stored before it.
        std::vector<std::string> seen;
        // The hook runs in the middle of StartClick; once that returns, the keys describe part 6
        // and the values in between are gone.
        rig.onSegment = [&](int number) {
            seen.push_back(std::to_string(number) + " " + rig.stats(kKeyDatei) + " " +
                           rig.stats(kKeyUrl) + " " + rig.stats(kKeyDateiname) + " " +
                           rig.info(kKeyShowButton));
        };
        rig.form->StartClick();

        for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        EXPECT_FALSE(fs::exists(rig.part(7)));
        ASSERT_EQ(seen.size(), 6u);
        // Nothing is stored at the first fetch, yet the part number already reads 1. The URL is
        // still unset and the file name is that of the finished recording.
        EXPECT_EQ(seen[0], std::to_string(rig.first + 1) + " 1 <none> AusgabeMorv.mkv 0");
        // The fourth fetch finds number, URL and path of part 3, so a part's keys are written
        // before the next segment is fetched.
        EXPECT_EQ(seen[3], std::to_string(rig.first + 4) + " 3 " + rig.segmentUrl(rig.first + 3) +
                               " " + parts + "0003.ts 0");
        EXPECT_EQ(rig.stats(kKeyDatei), "6");
        EXPECT_EQ(rig.stats(kKeyUrl), rig.segmentUrl(rig.first + 6));
        EXPECT_EQ(rig.stats(kKeyDateiname), parts + "0006.ts");
        EXPECT_EQ(rig.info(kKeyShowButton), "1");

        // The order matters: the old parts are cleared before new ones are stored, and the join
        // must be over before mkvmerge reads its result. Hence both scripts are waited for, while
        // mkvmerge is not.
        ASSERT_EQ(rig.shell.calls.size(), 4u);
        EXPECT_EQ(rig.shell.calls[0].file, "Ordner löschenMorv.cmd");
        EXPECT_TRUE(rig.shell.calls[0].waited);
        EXPECT_EQ(rig.shell.calls[1].file, "Status.exe");
        EXPECT_EQ(rig.shell.calls[2].file, "MergeMorv.cmd");
        EXPECT_TRUE(rig.shell.calls[2].waited);
        EXPECT_EQ(rig.shell.calls[2].params, "");
        EXPECT_EQ(rig.shell.calls[3].file, "mkvmerge.exe");
        EXPECT_EQ(rig.shell.calls[3].params, mkvmergeParameters(kMorvProfile));
        EXPECT_FALSE(rig.shell.calls[3].waited);
        for (const auto& call : rig.shell.calls)
            EXPECT_EQ(call.workDir, rig.sb.path()) << call.file;

        EXPECT_EQ(rig.state().C, "");
        // After completion FileNum is the last stored part; during a pause it is the number the
        // next part will get.
        EXPECT_EQ(rig.state().FileNum, 6);
        // Six parts make a minute, so 6 / 6 shows as "1".
        EXPECT_EQ(rig.form->view().smText, "1");
        EXPECT_FALSE(rig.form->view().tthVisible);
        EXPECT_EQ(rig.form->view().memo1Lines.size(), 9u);
        EXPECT_FALSE(fs::exists(rig.sb / "Test.txt"));
    }
}

TEST(FixedRun, CatchUpRepaintsAtMostEvery40Milliseconds) {
    Rig rig;
    rig.live = rig.first + 50;
    rig.servePlaylist();
    rig.setMinutes("3");  // eighteen parts
    // At 10 ms a segment, 40 ms pass every four parts: after the repaint at part 1 the next is due
    // at part 5.
    rig.onSegment = [&](int) { rig.clock.advance(std::chrono::milliseconds(10)); };
    int changes = 0;
    // Hooked up after the set-up, so only changes made during the start are counted.
    rig.form->onViewChanged = [&] { ++changes; };
    rig.form->StartClick();
    // Parts 1, 5, 9, 13 and 17; the eighteenth completes the recording instead.
    EXPECT_EQ(rig.pump.paints, 5);
    EXPECT_EQ(changes, 1 + 5);  // the playlist, then each repaint
}

// Only a monitor of this folder's suite counts; another install's or another
// user's leaves the recorder to start its own.
TEST(FixedRun, RunningStatusMonitorOfTheFolderIsNotStartedAgain) {
    struct Case {
        const char* running;  // "" none
        bool inFolder;        // `running` in the folder of Stat.ini
        bool started;
    };
    // The name is compared without regard to case, so "STATUS.exe" in the folder counts as running
    // too.
    for (const Case& c : {Case{"Status.exe", true, false}, Case{"STATUS.exe", true, false},
                          Case{"/opt/anderes/Status.exe", false, true},
                          Case{"Status.exe", false, true}, Case{"", false, true}}) {
        Rig rig;
        rig.live = rig.first + 2;
        rig.servePlaylist();
        if (*c.running != '\0') {
            // A monitor of this folder is listed with its full path. A bare "Status.exe" does not
            // say where it runs and therefore does not stop the recorder from starting its own.
            rig.processes.names = {c.inFolder ? utf8FromPath(rig.sb / c.running) : c.running};
        }
        rig.form->StartClick();
        const auto files = rig.shellFiles();
        EXPECT_EQ(std::count(files.begin(), files.end(), "Status.exe"), c.started ? 1 : 0)
            << c.running << (c.inFolder ? " in the folder" : "");
    }
}

// Takes one recording through four starts: three parts, none, five more, then the last four.
// Comparing part n with segment first + n after the later legs would show a repeated or skipped
// segment as a shift.
TEST(FixedRun, PauseAndResumeKeepEverySegmentOnceWithoutGaps) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");  // twelve parts

    rig.form->StartClick();
    // A reference to the engine's own state, so the checks after each later start read the new
    // values through it.
    const RunState& s = rig.state();
    // Segment first + 4 is not there yet. It becomes the resume point, and FileNum is already the
    // number it will be stored under.
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(s.D, "");
    EXPECT_EQ(s.FileNum, 4);
    EXPECT_EQ(s.T, 900);
    EXPECT_TRUE(rig.form->view().tthVisible);
    // The figure includes the pending part: 4 / 6 gives 0.67 although only three parts are stored.
    EXPECT_EQ(rig.form->view().smText, "0.67");
    EXPECT_EQ(rig.stats(kKeyDatei), "3");
    EXPECT_FALSE(fs::exists(rig.part(4)));

    // Still at the live edge: the same resume point, nothing stored or lost.
    rig.form->StartClick();
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(s.FileNum, 4);
    EXPECT_FALSE(fs::exists(rig.part(4)));
    EXPECT_EQ(rig.stats(kKeyDateiname), "AusgabeMorv.mkv");

    rig.live = rig.first + 8;
    rig.windowStart = rig.first + 5;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_EQ(s.FileNum, 9);
    EXPECT_EQ(s.C, rig.segmentUrl(rig.first + 9));
    EXPECT_EQ(rig.info(kKeyShowButton), "0");  // a resumption does not reset it

    rig.live = rig.first + 30;
    rig.form->StartClick();
    for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_EQ(s.C, "");
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.form->view().smText, "2");
}

// The old part has to go even though no new one replaces it, or the merge could later take it for
// a part of this recording.
TEST(FixedRun, StalePartUnderTheSameNameIsNotTakenForNew) {
    Rig rig;
    rig.servePlaylist();  // nothing after line 7 yet
    writeFile(rig.part(1), "old recording");
    rig.form->StartClick();
    EXPECT_FALSE(fs::exists(rig.part(1)));
    EXPECT_EQ(rig.state().C, rig.segmentUrl(rig.first + 1));
    EXPECT_EQ(rig.state().FileNum, 1);
    // The number reads 1 with nothing stored, as at the first fetch of any fresh run, so it alone
    // does not prove that part 1 exists.
    EXPECT_EQ(rig.stats(kKeyDatei), "1");
}

TEST(Run, TargetLoweredDuringPauseCompletesAtOnce) {
    // Both steppings pause with parts stored; a target of none then ends the
    // recording with them, without fetching another segment.
    const struct {
        const ChannelProfile* profile;
        int first;  // of the simulated window
        int live;   // segments after `first`
        int stored;
        const char* minutes;
    } cases[] = {
        {&kMorvProfile, 100000000, 3, 3, "0.5"},
        {&kQuilProfile, 100000, 100, 5, "0.33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->Tag));
        // Morv pauses because the live edge comes after three segments; Quil pauses after a leg of
        // five with 95 segments still available.
        Rig rig(*c.profile);
        rig.first = rig.windowStart = c.first;
        rig.live = c.first + c.live;
        rig.servePlaylist();
        rig.form->StartClick();
        // The rest tests a resumption only if the first start really ended in a pause with a
        // resume point.
        ASSERT_FALSE(rig.state().C.empty());
        // Plenty is left to fetch, so an unchanged request count below is due to the target alone.
        rig.live = c.first + 200;
        rig.setMinutes("0");
        const int before = rig.segmentRequests();
        rig.form->StartClick();
        EXPECT_EQ(rig.segmentRequests(), before);
        EXPECT_FALSE(fs::exists(rig.part(c.stored + 1)));
        EXPECT_EQ(rig.state().C, "");
        // FileNum falls back to the last stored part. For Morv that is 3, and 3 / 6 of a minute is
        // the "0.5" expected below.
        EXPECT_EQ(rig.state().FileNum, c.stored);
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");
        EXPECT_EQ(rig.form->view().smText, c.minutes);
    }
}

// A fresh run stores its first part even with a target of none, unlike a resumption, which already
// has parts and fetches nothing more.
TEST(FixedRun, TargetOfZeroRecordsOnePart) {
    Rig rig;
    rig.live = rig.first + 9;
    rig.servePlaylist();
    rig.setMinutes("0");
    rig.form->StartClick();
    EXPECT_TRUE(rig.partHolds(1, rig.first + 1));
    EXPECT_FALSE(fs::exists(rig.part(2)));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
}

TEST(FixedRun, PauseSecondsSettingOverridesTheProfile) {
    Rig rig;
    rig.settings.pauseSeconds = 3;
    // A second form on the same ports, built after the setting changed; the rig's own form was
    // built before and keeps the profile's 900 seconds.
    MainForm form(kMorvProfile, rig.settings, rig.ports());
    rig.servePlaylist();
    form.StartClick();
    EXPECT_EQ(form.engine().state().T, 3);
    EXPECT_EQ(rig.form->engine().pauseSeconds(), 900);
}

}  // namespace
}  // namespace tessaly
