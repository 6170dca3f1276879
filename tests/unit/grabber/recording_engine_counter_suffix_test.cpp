// Counter-suffix stepping: legs of five parts, numbered from the playlist's
// segment number.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "grabber/merge_command.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;

TEST(QuilRun, FreshLegStoresLine7SegmentAndFourMoreThenPauses) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("120");
    rig.form->StartClick();
    for (int n = 1; n <= 5; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_FALSE(fs::exists(rig.part(6)));
    EXPECT_EQ(rig.segmentRequests(), 5);
    EXPECT_EQ(rig.stats(kKeyUrl), rig.segmentUrl(rig.first + 4));
    EXPECT_EQ(rig.stats(kKeyDateiname), "EinzelteileQuil/0005.ts");
    EXPECT_FALSE(rig.state().C.empty());
    EXPECT_EQ(rig.state().T, 15);
    EXPECT_TRUE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.form->view().smText, "0.33");

    // The playlist moved on but still holds the last stored segment: go on after it.
    rig.windowStart = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 10; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;

    // The last stored segment left the playlist: go on from line 7.
    rig.windowStart = rig.first + 40;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_TRUE(rig.partHolds(10, rig.first + 9));
    // Not the oldest listed, which the server deletes next: the one after it.
    EXPECT_TRUE(rig.partHolds(11, rig.first + 41));
    EXPECT_TRUE(rig.partHolds(15, rig.first + 45));
    EXPECT_EQ(rig.state().FileNum, 15);
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{
                  "Lücke in der Aufnahme: Segmente 100010 bis 100039 sind nicht mehr auf "
                  "dem Server; Segment 100040 wird übersprungen (der Server löscht "
                  "es als Nächstes). Teil 0011 folgt mit Segment 100041."});
}

TEST(QuilRun, MissingSegmentPausesAndIsStoredOnResumption) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_EQ(rig.state().FileNum, 4);
    EXPECT_FALSE(fs::exists(rig.part(4)));
    EXPECT_EQ(rig.form->view().smText, "0.27");
    EXPECT_EQ(rig.stats(kKeyDatei), "3");

    rig.live = rig.first + 20;
    rig.form->StartClick();
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_FALSE(fs::exists(rig.part(9)));
}

TEST(QuilRun, TargetOnTheLastPartOfALegCompletesWithoutPause) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("1");  // fifteen parts: three legs of five
    rig.form->StartClick();
    for (int leg = 2; leg <= 3; ++leg) {
        rig.countDownTo(1);
        rig.form->Timer1Timer();
    }
    EXPECT_EQ(rig.state().FileNum, 15);
    EXPECT_EQ(rig.state().T, 0);
    EXPECT_EQ(rig.state().C, "");
    EXPECT_FALSE(rig.form->view().tthVisible);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.shell.calls.back().file, "mkvmerge.exe");
    EXPECT_EQ(rig.shell.calls.back().params, mkvmergeParameters(kQuilProfile));
    EXPECT_EQ(rig.shell.calls[rig.shell.calls.size() - 2].file, "MergeQuil.cmd");

    // The next recording is a fresh one with a full leg.
    rig.setMinutes("120");
    rig.form->StartClick();
    EXPECT_EQ(rig.state().FileNum, 5);
    EXPECT_EQ(rig.shell.calls[rig.shell.calls.size() - 2].file, "Ordner löschenQuil.cmd");
}

TEST(QuilRun, StartAfterAnEndedProgramGoesOnAfterTheLastStoredSegment) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.form->StartClick();  // parts 1-5, then the program is killed
    rig.restart();
    rig.windowStart = rig.first + 3;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 10; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n - 1)) << n;
    EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{"Status.exe"});  // no clearing

    // Within its planned time its next segment has left the window: it goes
    // on after the oldest listed one (the playlist lists two).
    rig.restart();
    rig.windowStart = rig.first + 50;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 11; n <= 15; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + 40 + n)) << n;
    EXPECT_EQ(rig.log.lines.back(),
              "Lücke in der Aufnahme: Segmente 100010 bis 100049 sind nicht mehr auf dem Server; "
              "Segment 100050 wird übersprungen (der Server löscht es als Nächstes). Teil 0011 "
              "folgt mit Segment 100051.");

    // Once its planned two minutes and a pause (15 s) have passed, a start
    // records afresh.
    rig.clock.advance(std::chrono::minutes(3));
    rig.restart();
    rig.windowStart = rig.first + 70;
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_TRUE(fs::exists(rig.sb / "EinzelteileQuil-2026-12-15-2133" / "0015.ts"));
    EXPECT_TRUE(rig.partHolds(1, rig.first + 70));
}

TEST(QuilRun, SegmentBaseFollowsTheChosenResolution) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 100;
    rig.segmentBase = "http://127.0.0.1:8470/quil/live/vesto_150Num";
    rig.servePlaylist();
    rig.form->view().res.select(0);
    rig.form->StartClick();
    EXPECT_EQ(rig.stats(kKeyUrl), "http://127.0.0.1:8470/quil/live/vesto_150Num" +
                                      std::to_string(rig.first + 4) + ".ts");
}

TEST(QuilRun, StartNumberThatIsNoNumberWritesNothing) {
    Rig rig(kQuilProfile);
    std::string text = rig.playlist();
    text.replace(text.find("http"), 0, "\n");  // line 7 becomes empty
    rig.servePlaylist(text);
    const std::string stats = readFile(rig.sb / "Stat.ini");
    EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
    EXPECT_EQ(readFile(rig.sb / "Stat.ini"), stats);
    EXPECT_EQ(rig.state().FileNum, 0);
    EXPECT_EQ(rig.state().T, 0);
}

// A leg after a gap that stores nothing (the segment after the skipped one
// fails) leaves the gap as it was logged: the next leg goes on where the
// first one meant to, without a second, wider gap line.
TEST(QuilRun, GapIsLoggedOnceWhenTheLegAfterItStoresNothing) {
    Rig rig(kQuilProfile);
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.form->StartClick();  // parts 1-4, then the live edge
    rig.live = rig.first + 100;
    rig.windowStart = rig.first + 20;
    rig.servePlaylist();
    rig.failOnce = {rig.first + 21};
    rig.log.lines.clear();
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    EXPECT_FALSE(fs::exists(rig.part(5)));

    rig.windowStart = rig.first + 21;
    rig.servePlaylist();
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    for (int n = 5; n <= 9; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + 16 + n)) << n;
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{
                  "Lücke in der Aufnahme: Segmente 100004 bis 100019 sind nicht mehr auf dem "
                  "Server; Segment 100020 wird übersprungen (der Server löscht es als Nächstes). "
                  "Teil 0005 folgt mit Segment 100021."});
}

}  // namespace
}  // namespace tessaly
