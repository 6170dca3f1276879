// One channel recorded again and again in one folder: every finished
// recording is kept, and the monitor sees no old file as the new one's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "grabber/recording_engine.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;
using test::writeFile;

TEST(NextRecording, KeepsTheFinishedOneUnderItsStartAndTakesTheDefinedName) {
    Rig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();  // started 2026-12-15 21:30 on the rig's clock
    ASSERT_EQ(rig.info(kKeyShowButton), "1");
    writeFile(rig.sb / "AusgabeMorv.mkv", "the first recording");
    // A file of that name is there already: the first free one is taken.
    writeFile(rig.sb / "AusgabeMorv-2026-12-15-2130.mkv", "another");

    rig.clock.advance(std::chrono::hours(2));
    rig.log.lines.clear();
    std::vector<std::string> atFirstSegment;
    rig.onSegment = [&](int) {
        if (!atFirstSegment.empty()) return;
        // The monitor's size line: the name it reads is no old recording's file.
        const std::string shown = rig.stats(kKeyDateiname);
        atFirstSegment = {shown, fs::exists(rig.sb / shown) ? "there" : "not there"};
    };
    rig.form->StartClick();

    EXPECT_EQ(atFirstSegment, (std::vector<std::string>{"AusgabeMorv.mkv", "not there"}));
    EXPECT_EQ(readFile(rig.sb / "AusgabeMorv-2026-12-15-2130-2.mkv"), "the first recording");
    EXPECT_EQ(readFile(rig.sb / "AusgabeMorv-2026-12-15-2130.mkv"), "another");
    EXPECT_EQ(readFile(rig.sb / "AusgabeMorv.mkv"), "MKV");  // the new one
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{
                                 "Die fertige Aufnahme \"AusgabeMorv.mkv\" heißt jetzt "
                                 "\"AusgabeMorv-2026-12-15-2130-2.mkv\"; die neue Aufnahme erhält "
                                 "den Namen \"AusgabeMorv.mkv\"."});
}

TEST(NextRecording, GoingOnWithAnUnfinishedRecordingRenamesNothing) {
    Rig rig;
    rig.live = rig.first + 3;  // the first leg pauses after three parts
    rig.servePlaylist();
    writeFile(rig.sb / "AusgabeMorv.mkv", "an earlier recording");
    rig.setMinutes("1");
    rig.form->StartClick();  // fresh: the earlier file is kept under its time
    ASSERT_EQ(rig.log.lines.size(), 1u);
    rig.restart("1");  // killed, started again: it goes on
    rig.live = rig.first + 100;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.log.lines.size(), 2u) << "only that it goes on";
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(rig.sb.path())) {
        kept += entry.path().filename().string().starts_with("AusgabeMorv-");
    }
    EXPECT_EQ(kept, 1);
}

// A recording that reached its target but has no Matroska file (mkvmerge
// failed, or the program ended before its end): a start finishes it as its
// own only when it asks for the same recording within its time. Any other
// start makes its Matroska file under its dated name (or, where mkvmerge
// fails again, sets its parts aside) and records afresh.
TEST(NextRecording, CompleteButUnmadeRecordingIsTakenOverOnlyBySameRequestInItsTime) {
    const std::string old = "AusgabeMorv-2026-12-15-2130.mkv";
    const std::string renamed = "Die fertige Aufnahme \"AusgabeMorv.mkv\" heißt jetzt \"" + old +
                                "\"; die neue Aufnahme erhält den Namen \"AusgabeMorv.mkv\".";
    const struct {
        const char* name;
        const char* minutes;
        const char* resolution;
        int minutesLater;
        int mkvmergeAgain;
        std::vector<std::string> log;
    } cases[] = {
        {"same request soon after",
         "1",
         "960x540 (größere Qualität)",
         10,
         0,
         {"Die unfertige Aufnahme wird nach Teil 0006 fortgesetzt."}},
        // Its minute and one pause (15 minutes) have passed.
        {"same request later", "1", "960x540 (größere Qualität)", 17, 0, {renamed}},
        {"other resolution", "1", "640x360", 1, 0, {renamed}},
        {"other target", "2", "960x540 (größere Qualität)", 1, 0, {renamed}},
        {"mkvmerge fails again",
         "1",
         "640x360",
         1,
         2,
         {"Die ältere Aufnahme mit 6 Teilen ließ sich nicht fertigstellen: mkvmerge konnte "
          "\"AusgabeMorv.mkv\" nicht erstellen (Rückgabewert 2). Die Aufnahme ist nicht fertig; "
          "ihre Teile und \"AusgabeMorv.ts\" bleiben erhalten, ein neuer Start derselben "
          "Aufnahme erstellt \"AusgabeMorv.mkv\" noch einmal.",
          "Die Teile der unfertigen Aufnahme liegen jetzt in "
          "\"EinzelteileMorv-2026-12-15-2131\"."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.mkvmergeEnds = 2;  // the first recording's fails
        rig.live = rig.first + 100;
        rig.servePlaylist();
        rig.setMinutes("1");
        EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
        ASSERT_EQ(rig.info(kKeyShowButton), "0");
        const int requests = rig.segmentRequests();

        rig.clock.advance(std::chrono::minutes(c.minutesLater));
        rig.restart(c.minutes);
        rig.log.lines.clear();
        rig.mkvmergeEnds = c.mkvmergeAgain;
        rig.form->view().res.type(c.resolution);
        if (c.mkvmergeAgain != 0) {
            // The new recording's own mkvmerge is a later one, which works.
            rig.shell.onOpenWatched = [&rig](const std::string&) {
                const std::optional<int> status = rig.mkvmergeEnds;
                if (status == 0) writeFile(rig.sb / "AusgabeMorv.mkv", "MKV");
                rig.mkvmergeEnds = 0;
                return status;
            };
        }
        rig.form->StartClick();
        EXPECT_EQ(rig.log.lines, c.log);
        if (c.log.size() == 1 && c.log[0] == renamed) {
            EXPECT_EQ(readFile(rig.sb / old), "MKV") << "the old one, made now";
            EXPECT_GT(rig.segmentRequests(), requests) << "the new one records";
        } else if (c.mkvmergeAgain == 0) {
            EXPECT_EQ(rig.segmentRequests(), requests) << "only its join";
            EXPECT_EQ(rig.info(kKeyShowButton), "1");
            EXPECT_FALSE(fs::exists(rig.sb / old));
        } else {
            EXPECT_TRUE(fs::exists(rig.sb / "EinzelteileMorv-2026-12-15-2131" / "0006.ts"));
            EXPECT_FALSE(fs::exists(rig.sb / old));
        }
    }
}

// "von" is the target of the recording the monitor shows: a start that
// fails before it records replaces it by nothing.
TEST(NextRecording, FailedStartKeepsTheTargetOfTheFinishedRecording) {
    Rig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();
    ASSERT_EQ(rig.stats(kKeyVon), "6");

    rig.restart("30");
    EXPECT_EQ(rig.stats(kKeyVon), "6");
    rig.net.content.erase(Rig::kProbe);  // no connection
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown.size(), 1u);
    EXPECT_EQ(rig.stats(kKeyVon), "6");
    EXPECT_EQ(rig.stats(kKeyDatei), "6");

    rig.net.content[Rig::kProbe] = "ok";
    rig.form->StartClick();
    EXPECT_EQ(rig.stats(kKeyVon), "180");
}

}  // namespace
}  // namespace tessaly
