// Going on with an unfinished recording: after an ended program, after an
// error, and after a pause the server's window outlasted.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "grabber/number_text.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;
using test::writeFile;

TEST(FixedRun, ResumePointThatLeftTheWindowGoesOnFromTheOldestListedSegment) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");  // twelve parts
    rig.form->StartClick();
    ASSERT_EQ(rig.state().C, rig.segmentUrl(rig.first + 4));

    // A long pause: the server has deleted the resume point and more.
    const int oldest = rig.first + 20;
    rig.first = oldest;
    rig.windowStart = oldest;
    rig.live = oldest + 30;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(rig.partHolds(n, 100000000 + n)) << n;
    // Not the oldest listed, which the server deletes next: the one after it
    // (the playlist lists two).
    for (int n = 4; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, oldest + 1 + n - 4)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{
                                 "Lücke in der Aufnahme: Segmente 100000004 bis 100000019 "
                                 "sind nicht mehr auf dem Server; Segment 100000020 wird "
                                 "übersprungen (der Server löscht es als Nächstes). Teil 0004 "
                                 "folgt mit Segment 100000021."});
}

TEST(FixedRun, ErrorAfterStoredPartsResumesAfterThemOnTheNextStart) {
    // A fresh leg and a resumed one, each ended by an error after it stored parts.
    for (const bool resumed : {false, true}) {
        SCOPED_TRACE(resumed ? "resumed leg" : "fresh leg");
        Rig rig;
        rig.live = resumed ? rig.first + 2 : rig.first + 30;
        rig.servePlaylist();
        rig.setMinutes("2");  // twelve parts
        if (resumed) {
            rig.form->StartClick();  // pauses after two parts
            rig.live = rig.first + 30;
        }
        // Stat.ini cannot be written from the fifth part on.
        rig.onSegment = [&](int number) {
            if (number != rig.first + 5) return;
            fs::remove(rig.sb / "Stat.ini");
            fs::create_directory(rig.sb / "Stat.ini");
        };
        EXPECT_THROW(rig.form->StartClick(), IniWriteError);
        EXPECT_TRUE(rig.partHolds(5, rig.first + 5));

        // Meanwhile the window has moved on: starting afresh would lose the parts.
        rig.onSegment = nullptr;
        fs::remove_all(rig.sb / "Stat.ini");
        rig.windowStart = rig.first + 20;
        rig.servePlaylist();
        rig.form->StartClick();
        for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        EXPECT_FALSE(fs::exists(rig.part(13)));
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(rig.state().C, "");
    }
}

TEST(Recovery, StartAfterAnEndedProgramGoesOnAfterTheLastStoredPart) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.form->StartClick();  // parts 1-3, then the program is killed mid-download
    writeFile(rig.sb / "EinzelteileMorv/0004.ts.part-Ab12Cd", "half");
    rig.restart();
    rig.live = rig.first + 30;
    rig.windowStart = rig.first + 2;
    rig.servePlaylist();
    rig.form->StartClick();
    for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(13)));
    EXPECT_FALSE(fs::exists(rig.sb / "EinzelteileMorv/0004.ts.part-Ab12Cd"));
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.shellFiles(),
              (std::vector<std::string>{"Status.exe", "MergeMorv.cmd", "mkvmerge.exe"}));
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die unfertige Aufnahme wird nach Teil 0003 fortgesetzt."});
}

// A close of the window during a catch-up ends it after the part being
// stored, with no message and nothing more fetched; a new start goes on.
TEST(Recovery, CloseDuringACatchUpEndsItThereAndANewStartGoesOn) {
    Rig rig(kMorvProfile, 4);
    rig.live = rig.first + 30;
    rig.servePlaylist();
    rig.setMinutes("2");
    rig.net.afterDownload = [&](const fs::path& target) {
        if (target == rig.part(4)) rig.pump.closing = true;
    };
    rig.form->StartClick();
    const std::size_t requestsAtClose = rig.net.requested.size();
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_FALSE(fs::exists(rig.part(5)));
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_EQ(std::ranges::count(rig.shellFiles(), "MergeMorv.cmd"), 0) << "no join";

    rig.net.afterDownload = nullptr;
    rig.pump.closing = false;
    rig.restart();
    rig.servePlaylist();
    rig.form->StartClick();
    EXPECT_GT(rig.net.requested.size(), requestsAtClose);
    for (int n = 1; n <= 12; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die unfertige Aufnahme wird nach Teil 0004 fortgesetzt."});
}

TEST(Recovery, UnfinishedPartsThatCannotGoOnAreSetAsideBeforeClearing) {
    const struct {
        const char* name;
        int windowStart;         // relative to the first segment
        const char* resolution;  // chosen at the new start
        const char* url;         // Stat.ini's URL; nullptr: as stored
        const char* minutes;     // asked for at the new start (the recording's: 2)
        const char* datei;       // at the end of the new start
        int minutesLater;        // after the first start
        const char* aside;       // the folder its parts are set aside to
    } cases[] = {
        // Its planned two minutes and one pause (15 minutes) have passed,
        // though its next segment is still there.
        {"after its time", 2, "960x540 (größere Qualität)", nullptr, "2", "12", 18,
         "EinzelteileMorv-2026-12-15-2148"},
        {"other resolution", 2, "640x360", nullptr, "2", "1", 0, "EinzelteileMorv-2026-12-15-2130"},
        {"last URL cannot be stepped", 2, "960x540 (größere Qualität)",
         "http://127.0.0.1:8470/morv/live/seg_hd_x00000003_av-p.ts", "2", "12", 0,
         "EinzelteileMorv-2026-12-15-2130"},
        // Its three parts are not one minute, and not the start of a recording of it.
        {"other target", 2, "960x540 (größere Qualität)", nullptr, "1", "6", 0,
         "EinzelteileMorv-2026-12-15-2130"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        rig.setMinutes("2");
        rig.form->StartClick();
        if (c.url != nullptr) rig.ini.writeString(statsSection("Morv"), kKeyUrl, c.url);
        rig.clock.advance(std::chrono::minutes(c.minutesLater));
        rig.restart(c.minutes);
        rig.live = rig.first + 40;
        rig.windowStart = rig.first + c.windowStart;
        rig.servePlaylist();
        // The other resolution's playlist names other segments.
        std::string other = rig.playlist();
        for (std::size_t at; (at = other.find("seg_hd_")) != std::string::npos;) {
            other.replace(at, 7, "seg_lo_");
        }
        rig.net.content[rig.settings.streamBase + "index_1216_av-p.m3u8?sd=10&rebase=on"] = other;
        rig.form->view().res.type(c.resolution);
        rig.form->StartClick();

        const fs::path aside = rig.sb / c.aside;
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(readFile(aside / (NumToFileName(n) + ".ts")), rig.segmentBody(rig.first + n));
        }
        EXPECT_EQ(rig.shellFiles().front(), "Ordner löschenMorv.cmd");
        EXPECT_EQ(rig.stats(kKeyDatei), c.datei);
        EXPECT_EQ(rig.log.lines,
                  std::vector<std::string>{"Die Teile der unfertigen Aufnahme liegen jetzt in \"" +
                                           std::string(c.aside) + "\"."});
    }
}

TEST(Recovery, CompletedRecordingIsClearedAsBefore) {
    Rig rig;
    rig.live = rig.first + 30;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();  // complete
    rig.restart();
    rig.form->StartClick();
    EXPECT_EQ(rig.shellFiles().front(), "Ordner löschenMorv.cmd");
    // Only its Matroska file is kept, under its start.
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die fertige Aufnahme \"AusgabeMorv.mkv\" heißt jetzt "
                                       "\"AusgabeMorv-2026-12-15-2130.mkv\"; die neue Aufnahme "
                                       "erhält den Namen \"AusgabeMorv.mkv\"."});
    for (const auto& entry : fs::directory_iterator(rig.sb.path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("EinzelteileMorv-"));
    }
}

// A playlist that cannot be read, at a later leg or at a restart of an
// unfinished recording (from the command line, as after a crash), is waited
// out as an outage: logged, a pause, a new try. Nothing is set aside or
// cleared on it, and the recording then goes on with its next segment.
TEST(Recovery, UnreadablePlaylistIsWaitedOutAtALaterLegAndAtARestart) {
    const struct {
        const char* name;
        std::function<std::string(const Rig&)> text;
        const char* fixedCause;
        const char* counterCause;
    } faults[] = {
        {"portal page",
         [](const Rig&) { return std::string("<html><body>Anmelden</body></html>\n"); },
         "Zeile 7 der Wiedergabeliste ist keine Segmentadresse.",
         "Zeile 7 der Wiedergabeliste nennt keine Segmentnummer."},
        {"empty", [](const Rig&) { return std::string(); }, "Die Wiedergabeliste ist leer.",
         "Die Wiedergabeliste ist leer."},
        {"cut in line 7",
         [](const Rig& r) {
             const std::string text = r.playlist();
             const std::string line7 = r.segmentUrl(r.windowStart);
             return text.substr(0, text.find(line7) + line7.size() - 8);
         },
         "Die Wiedergabeliste endet mitten in Zeile 7.",
         "Die Wiedergabeliste endet mitten in Zeile 7."},
    };
    for (const ChannelProfile* profile : {&kMorvProfile, &kQuilProfile}) {
        const bool counter = profile->SegmentStepping == Stepping::CounterSuffix;
        for (const auto& fault : faults) {
            for (const bool restart : {false, true}) {
                SCOPED_TRACE(std::string(profile->Tag) + ", " + fault.name +
                             (restart ? ", restart" : ", later leg"));
                Rig rig(*profile);
                rig.live = rig.first + 3;
                rig.servePlaylist();
                rig.setMinutes("2");
                rig.form->StartClick();  // pauses at the live edge
                const int stored = rig.state().LastPart;
                ASSERT_GT(stored, 0);
                const int next = rig.first + stored + (counter ? 0 : 1);
                rig.live = rig.first + 40;
                rig.servePlaylist(fault.text(rig));
                rig.log.lines.clear();
                rig.shell.calls.clear();
                const std::string cause = counter ? fault.counterCause : fault.fixedCause;
                if (restart) {
                    const auto& list = profile->Resolutions;
                    const auto chosen = std::ranges::find(list, rig.form->view().res.text,
                                                          &Resolution::ResolutionText);
                    rig.restart();
                    rig.form->FormShow({"2", std::to_string(chosen - list.begin())});
                } else {
                    rig.countDownTo(1);
                    rig.form->Timer1Timer();
                }
                EXPECT_EQ(
                    rig.log.lines,
                    std::vector<std::string>{
                        restart ? cause + " Nach der Pause wird es erneut versucht." : cause});
                // The server is there: a tenth of the pause, ten times in a row; a list that
                // stays bad then waits the whole.
                const int pause = rig.form->engine().pauseSeconds();
                for (int shortPause = 1; shortPause <= 10; ++shortPause) {
                    EXPECT_EQ(rig.state().T, std::max(1, pause / 10)) << shortPause;
                    rig.countDownTo(1);
                    rig.form->Timer1Timer();
                }
                EXPECT_EQ(rig.state().T, pause);
                EXPECT_FALSE(fs::exists(rig.part(stored + 1)));
                EXPECT_EQ(std::ranges::count(rig.shellFiles(), ClearScript(*profile)), 0);

                rig.servePlaylist();
                rig.countDownTo(1);
                rig.form->Timer1Timer();
                for (int n = 1; n <= stored + 1; ++n) {
                    EXPECT_TRUE(rig.partHolds(n, next - stored - 1 + n)) << n;
                }
                // The fault came eleven times and is logged once.
                EXPECT_EQ(std::ranges::count(
                              rig.log.lines,
                              restart ? cause + " Nach der Pause wird es erneut versucht." : cause),
                          1);
                if (restart) {
                    EXPECT_EQ(rig.log.lines.back(), "Die unfertige Aufnahme wird nach Teil " +
                                                        NumToFileName(stored) + " fortgesetzt.");
                }
            }
        }
    }
}

}  // namespace
}  // namespace tessaly
