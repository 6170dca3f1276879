// The completion: the merge script joins the parts, mkvmerge makes the
// Matroska file, and only then is the recording finished.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;
using test::writeFile;

// Holds mkvmerge in its running state, checks that nothing counts as finished meanwhile, then lets
// it end in four ways. Timer1Timer is what notices the end, and the failures are followed by new
// starts that must repeat only the mkvmerge step.
TEST(FixedRun, FinishedOnlyOnceMkvmergeEndedWellWithItsFile) {
    const std::string notFinished =
        "Die Aufnahme ist nicht fertig; ihre Teile und "
        "\"AusgabeMorv.ts\" bleiben erhalten, ein neuer Start "
        "derselben Aufnahme erstellt \"AusgabeMorv.mkv\" noch einmal.";
    // What mkvmerge returns and leaves behind, and what the recorder makes of it. Status 1 means
    // warnings and still finishes the recording, with a log line. Neither a file with status 2 nor
    // status 0 without a file is enough.
    struct Case {
        int status;
        bool madeFile;
        std::vector<std::string> logged;
        std::string error;  // "" when the recording is finished
    };
    for (const Case& c : {
             Case{0, true, {}, ""},
             Case{1,
                  true,
                  {"mkvmerge hat \"AusgabeMorv.mkv\" mit Warnungen erstellt (Rückgabewert 1)."},
                  ""},
             Case{2,
                  true,
                  {},
                  "mkvmerge konnte \"AusgabeMorv.mkv\" nicht erstellen (Rückgabewert 2). " +
                      notFinished},
             Case{0,
                  false,
                  {},
                  "mkvmerge hat \"AusgabeMorv.mkv\" nicht erstellt (Rückgabewert 0). " +
                      notFinished},
         }) {
        SCOPED_TRACE(c.status);
        Rig rig;
        rig.live = rig.first + 20;
        rig.servePlaylist();
        rig.setMinutes("1");
        // Without a status mkvmerge keeps running, so StartClick returns while its result is still
        // open.
        rig.mkvmergeEnds = std::nullopt;
        rig.form->StartClick();
        ASSERT_EQ(rig.shell.watched.size(), 1u);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.info(kKeyShowButton), "0") << "not finished while mkvmerge runs";
        EXPECT_FALSE(rig.form->engine().settled()) << "a program without a window waits for it";
        EXPECT_TRUE(rig.lock.held) << "no other program may join again under it";
        // A start during this time only shows the message; mkvmerge stays the last program called.
        rig.form->StartClick();
        EXPECT_EQ(rig.box.shown,
                  (std::vector<std::string>{"mkvmerge erstellt noch \"AusgabeMorv.mkv\"; ein neuer "
                                            "Start ist erst danach möglich."}));
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");

        // The file has to be there before the status is set, because the next timer tick looks at
        // both.
        if (c.madeFile) writeFile(rig.sb / "AusgabeMorv.mkv", "MKV");
        // Ends mkvmerge with this status; the recorder learns of it at its next Timer1Timer.
        rig.shell.watched[0].set_value(c.status);
        if (c.error.empty()) {
            rig.form->Timer1Timer();
        } else {
            // The failure leaves through the timer call, as the StartClick that began mkvmerge
            // returned long before.
            try {
                rig.form->Timer1Timer();
                FAIL() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
        EXPECT_EQ(rig.log.lines, c.logged);
        EXPECT_EQ(rig.info(kKeyShowButton), c.error.empty() ? "1" : "0");
        EXPECT_EQ(rig.form->engine().finished(), c.error.empty());
        // Settled means that nothing is pending any more, so it holds after a failure too, and the
        // folder's lock is given up either way. Only finished() tells success from failure.
        EXPECT_TRUE(rig.form->engine().settled());
        EXPECT_FALSE(rig.lock.held);
        if (c.error.empty()) continue;

        // A new start, in this program or after a restart, runs mkvmerge on
        // the same join again: nothing is fetched, cleared or joined anew.
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "restarted" : "same program");
            // The first pass has finished the recording, so the second needs it unfinished again.
            if (restarted) rig.restartUnfinished();
            const int requests = rig.segmentRequests();
            // The shell's calls add up over the whole case; this index marks where those of the
            // coming start begin.
            const auto calls = static_cast<std::ptrdiff_t>(rig.shell.calls.size());
            // From here mkvmerge ends at once and well, so StartClick completes the recording
            // without a timer tick.
            rig.mkvmergeEnds = 0;
            rig.form->StartClick();
            EXPECT_EQ(rig.segmentRequests(), requests);
            const std::vector<std::string> files = rig.shellFiles();
            EXPECT_EQ(std::vector<std::string>(files.begin() + calls, files.end()),
                      (std::vector<std::string>{"Status.exe", "mkvmerge.exe"}));
            EXPECT_EQ(rig.info(kKeyShowButton), "1");
            for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        }
    }
}

// A missing mkvmerge shows up within StartClick, since there is no running program whose end the
// timer could wait for. The error must leave the recording settled but unfinished, so that the
// next start can repeat the step.
TEST(FixedRun, MkvmergeThatCannotBeStartedIsAnError) {
    Rig rig;
    rig.live = rig.first + 20;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.shell.watchedCannotStart = true;
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "mkvmerge.exe kann nicht gestartet werden. Bitte MKVToolNix installieren "
                  "(https://mkvtoolnix.download). Die Aufnahme ist nicht fertig; ihre Teile und "
                  "\"AusgabeMorv.ts\" bleiben erhalten.");
    }
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    EXPECT_TRUE(rig.form->engine().settled());
    EXPECT_FALSE(rig.form->engine().finished());

    rig.shell.watchedCannotStart = false;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    // All six requests come from the first start; the second one reused the parts and their join.
    EXPECT_EQ(rig.segmentRequests(), 6);
}

// Three ways for the join to fail, each with its own reason in the message. The recording runs
// normally up to the merge script, so the parts are complete when the error comes.
TEST(FixedRun, AFailedJoinSaysWhy) {
    const std::string kept = " Die Teile bleiben erhalten; ein neuer Start fügt sie";
    const struct {
        const char* what;
        std::function<void(Rig&)> spoil;
        std::string error;
    } cases[] = {
        {"no merge script", [](Rig& rig) { fs::remove(rig.sb / "MergeMorv.cmd"); },
         "Das Skript \"MergeMorv.cmd\", das die Teile zusammenfügt, fehlt oder lässt sich nicht "
         "starten." +
             kept},
        {"the disk fills during the join",
         [](Rig& rig) {
             // This hook takes the place of running the scripts, so no joined file appears. The
             // space runs out only at the merge; the parts before it are stored with the disk
             // still free.
             rig.shell.onStartAndWait = [&rig](const std::string& file) {
                 if (file == "MergeMorv.cmd") rig.disk.free = 0;
             };
         },
         "Die Teile konnten nicht zu \"AusgabeMorv.ts\" zusammengefügt werden. Auf dem "
         "Datenträger ist kein Platz mehr frei." +
             kept},
        {"the script fails", [](Rig& rig) { rig.shell.onStartAndWait = [](const std::string&) {}; },
         "Die Teile konnten nicht zu \"AusgabeMorv.ts\" zusammengefügt werden. Das Skript "
         "\"MergeMorv.cmd\" hat sie nicht vollständig zusammengefügt." +
             kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.live = rig.first + 30;
        rig.servePlaylist();
        rig.setMinutes("1");
        c.spoil(rig);
        try {
            rig.form->StartClick();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            // Only the beginning is compared, because `kept` stops in the middle of the message's
            // last sentence.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error)) << e.what();
        }
        EXPECT_EQ(rig.info(kKeyShowButton), "0");
    }
}

// The script runs but its result is too short, so the recorder has to judge the joined file itself
// and not merely its presence. The parts must survive, as the later starts join them again.
TEST(FixedRun, FailedJoinIsAnErrorAndANewStartJoinsAgain) {
    Rig rig;
    rig.live = rig.first + 30;
    rig.servePlaylist();
    rig.setMinutes("1");
    // A leftover of the same name must be replaced: if the join were appended to it, the size
    // check at the end would fail.
    writeFile(rig.sb / "AusgabeMorv.ts", "an earlier recording");
    // The disk is full: the joined file stops short.
    rig.shell.onStartAndWait = [&](const std::string& file) {
        rig.runScript(file);
        // Cuts the file to ten bytes after a proper join, so that it exists but lacks most of the
        // parts.
        if (file == "MergeMorv.cmd") fs::resize_file(rig.sb / "AusgabeMorv.ts", 10);
    };
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("zusammengefügt"), std::string::npos);
    }
    EXPECT_EQ(rig.shellFiles().back(), "MergeMorv.cmd");  // no mkvmerge on a truncated file
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    // No countdown may follow the error, or the timer would start the failing join again by
    // itself.
    EXPECT_EQ(rig.state().T, 0);

    // Space freed: the next start joins the same parts, even after a restart.
    rig.shell.onStartAndWait = [&](const std::string& file) { rig.runScript(file); };
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "same program");
        if (restarted) {
            rig.restartUnfinished();
            rig.windowStart = rig.first + 25;  // the recording's segments left the window
            rig.servePlaylist();
        }
        const int before = rig.segmentRequests();
        rig.form->StartClick();
        // With the window moved on, the segments could not be fetched again after the restart; the
        // parts on disk have to do.
        EXPECT_EQ(rig.segmentRequests(), before);
        EXPECT_EQ(rig.shellFiles().back(), "mkvmerge.exe");
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        // Six bodies of equal length and nothing else: neither the old content nor the truncated
        // join is left in the file.
        EXPECT_EQ(readFile(rig.sb / "AusgabeMorv.ts").size(),
                  6 * rig.segmentBody(rig.first + 1).size());
    }
}

// Calls StartClick and Timer1Timer from within the merge wait, as a click or a tick during it
// would. Neither may begin another leg while the first start is still in progress.
TEST(FixedRun, StartDuringTheMergeWaitDoesNothing) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();  // pauses after three parts
    // Started again by hand in the pause's last second: the countdown runs
    // out, its resume point still pending, while the merge script runs.
    rig.countDownTo(1);
    rig.live = rig.first + 9;
    std::size_t requestsAtMerge = 0;
    rig.shell.onStartAndWait = [&](const std::string& file) {
        rig.runScript(file);
        // Other scripts run as usual; only the merge is the moment to interfere.
        if (file != "MergeMorv.cmd") return;
        // Taken before the nested calls, so any segment or playlist they fetched would raise the
        // count.
        requestsAtMerge = rig.net.requested.size();
        rig.form->StartClick();
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.state().T, 0);
        EXPECT_EQ(rig.net.requested.size(), requestsAtMerge);
    };
    rig.form->StartClick();
    // Shows that the hook really reached the merge; otherwise its checks would never have run.
    EXPECT_GT(requestsAtMerge, 0u);
    EXPECT_EQ(rig.net.requested.size(), requestsAtMerge);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
}

// The hook asks the program to close and does not run the script, so there is no joined file
// either. StartClick must still return without the error of a failed join: closing is considered
// first.
TEST(FixedRun, ClosingDuringTheMergeWaitStartsNoMkvmerge) {
    Rig rig;
    rig.live = rig.first + 9;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.shell.onStartAndWait = [&](const std::string& file) {
        if (file == "MergeMorv.cmd") rig.pump.closing = true;
    };
    rig.form->StartClick();
    EXPECT_EQ(rig.shellFiles().back(), "MergeMorv.cmd");
    EXPECT_EQ(rig.info(kKeyShowButton), "0");
    // The parts stay in place, and the recording stays unfinished, so a later start can complete
    // it.
    EXPECT_TRUE(rig.partHolds(6, rig.first + 6));
}

}  // namespace
}  // namespace tessaly
