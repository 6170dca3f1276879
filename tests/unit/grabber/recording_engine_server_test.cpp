// What the server answers: no connection, a missing, oversized or broken
// playlist, a segment body that is no video, an outage at a planned start.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/error_text.h"
#include "common/stat_ini.h"
#include "tests/support/fakes.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;
using test::writeFile;
// Erasing this entry from rig.net.content makes the connection check fail, and storing "ok" under
// it brings the connection back. The outages below are switched on and off that way.
constexpr const char* kProbe = test::ChannelRig::kProbe;

// Nothing is served at first, so a start without a resume point throws. The old file must be gone
// by then: its addresses are readable, and a start that fell back on them would record from an
// outdated window. The count of segment requests shows that none was followed.
TEST(FixedRun, FailedPlaylistDownloadLeavesNoOldPlaylistToRead) {
    Rig rig;
    writeFile(rig.sb / "LinklistMorv.m3u8", rig.playlist());  // of an earlier run
    EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
    EXPECT_FALSE(fs::exists(rig.sb / "LinklistMorv.m3u8"));
    EXPECT_EQ(rig.segmentRequests(), 0);

    // At a resumption the server may be back after the next pause.
    rig.servePlaylist();
    rig.form->StartClick();
    // The resume point is what makes the next click a later leg. Without it that click would be a
    // fresh start, which throws on a missing playlist instead of pausing.
    ASSERT_FALSE(rig.state().C.empty());
    // Clearing drops the probe's answer along with the playlist, so the probe is put back on the
    // next line. Otherwise this leg would count as having no connection and wait the whole 900
    // seconds, not 90.
    rig.net.content.clear();
    rig.net.content[kProbe] = "ok";
    rig.form->StartClick();
    EXPECT_EQ(rig.state().T, 90);  // the server answered: tried again soon
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{"Die Wiedergabeliste konnte nicht geladen werden."});
}

TEST(FixedRun, OversizedPlaylistIsRefused) {
    Rig rig;
    // The list in front of the long line is a good one, so its size is the only ground for
    // refusing it. The added line alone has 5 * 1024 * 1024 = 5242880 characters.
    rig.servePlaylist(rig.playlist() + std::string(5 * 1024 * 1024, 'x') + "\n");
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Die Wiedergabeliste konnte nicht geladen werden");
    }
    EXPECT_TRUE(rig.form->view().memo1Lines.size() < 20);
}

TEST(FixedRun, NoConnectionChangesNothing) {
    Rig rig;
    rig.net.content.erase(kProbe);
    rig.servePlaylist();
    // The snapshot is taken after the rig is set up and before the click, so that the comparison
    // below catches any key the start writes, whichever it is.
    const std::string stats = readFile(rig.sb / "Stat.ini");
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
    EXPECT_TRUE(rig.shell.calls.empty());
    EXPECT_EQ(readFile(rig.sb / "Stat.ini"), stats);
    EXPECT_FALSE(fs::exists(rig.sb / "LinklistMorv.m3u8"));
    // The playlist went out beside the probe and was dropped unread.
    ASSERT_EQ(rig.net.requested.size(), 2U);
    EXPECT_EQ(rig.net.requested.front(), kProbe);
    // The playlist request runs beside the probe, so a start that ends on the probe's failure
    // still has to finish with that request before it returns.
    EXPECT_EQ(rig.net.inFlight(), 0U);
}

TEST(FixedRun, PlaylistIsAskedForBeforeTheProbeHasArrived) {
    Rig rig;
    rig.live = rig.first + 2;
    rig.servePlaylist();
    std::vector<std::string> requestedAtProbe;
    // The hook runs when a download has ended, and "Test.txt" is the probe's target. The copy
    // therefore holds what had been asked for by the time the probe was in: two addresses, the
    // probe first. Were the playlist asked for only after the probe's success, there would be one.
    rig.net.afterDownload = [&](const fs::path& target) {
        if (target.filename() == "Test.txt") requestedAtProbe = rig.net.requested;
    };
    rig.form->StartClick();
    ASSERT_EQ(requestedAtProbe.size(), 2U);
    EXPECT_EQ(requestedAtProbe.front(), kProbe);
    EXPECT_TRUE(rig.net.content.contains(requestedAtProbe.back()));
    EXPECT_TRUE(rig.box.shown.empty());
    // Part n holds segment first + n, since a recording begins with the segment after the oldest
    // listed one. With live at first + 2 there are two parts to store before the leg pauses.
    EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
}

TEST(FixedRun, ProbeFileRemovedByAnotherRecorderStillCountsAsConnected) {
    Rig rig;
    rig.live = rig.first + 2;
    rig.servePlaylist();
    // A recorder in the same folder removes "Test.txt" right after our download.
    rig.net.afterDownload = [&](const fs::path& target) {
        // The download has succeeded but its file is gone before the engine can look at it. A
        // check that went by the file's existence would show the box for a missing connection
        // here.
        if (target.filename() == "Test.txt") fs::remove(target);
    };
    rig.form->StartClick();
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
}

TEST(FixedRun, NoConnectionOnResumptionPausesAgainAndLogs) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();
    const std::string resume = rig.state().C;
    ASSERT_FALSE(resume.empty());
    rig.net.content.erase(kProbe);
    // One second is left of the pause, so the single timer tick that follows ends it and runs the
    // next leg. The later tests step from leg to leg with the same pair of calls.
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.state().C, resume);
    // No answer at all costs the whole pause of 900 seconds; a server that answers without a
    // usable playlist is asked again after 90. The title shows the same 900 seconds as 15 minutes
    // and 0 seconds, without a leading zero.
    EXPECT_EQ(rig.state().T, 900);
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (15:0)");
    EXPECT_TRUE(rig.form->view().tthVisible);
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"Keine aktive Internetverbindung!"});

    // The network is back at the next resumption.
    rig.net.content[kProbe] = "ok";
    rig.live = rig.first + 3;
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    // The failed leg used up no part number: the segment after the resume point's predecessor
    // still follows as part 3, with no gap and no repeat.
    EXPECT_TRUE(rig.partHolds(3, rig.first + 3));
}

// A captive portal or a CDN in trouble answers 200 with something else.
TEST(FixedRun, SegmentBodyThatIsNoVideoIsNotAvailableLikeA404) {
    struct Case {
        const char* what;
        std::string body;
    };
    const std::string page = "<html><body>Bitte melden Sie sich an.</body></html>";
    // "G" is 0x47: a text that begins with it passes only the first byte.
    const std::string gText = "GET /login HTTP/1.1 " + std::string(200, 'x');
    for (const Case& c :
         {Case{"HTML page", page}, Case{"empty body", ""}, Case{"text beginning with G", gText},
          Case{"a packet, then a page", test::tsPacket("ok") + page}}) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        // The type stays "text/html" until the end of the case, when parts 2 and 3 are stored all
        // the same. The case turns on the body; the type is named in the log line.
        rig.net.contentType = "text/html";
        const std::string bad = rig.segmentUrl(rig.first + 2);
        // An entry in content takes precedence over the body the rig would otherwise make for this
        // address. Erasing it further down is therefore enough to have the real segment served.
        rig.net.content[bad] = c.body;
        rig.form->StartClick();

        EXPECT_TRUE(rig.partHolds(1, rig.first + 1));
        EXPECT_FALSE(fs::exists(rig.part(2)));
        // The resume point stays on the refused segment, so the next leg asks for it again and no
        // part number is skipped. Moving past it would leave a hole in the recording.
        EXPECT_EQ(rig.state().C, bad);
        // The segment is there: a tenth of the pause, ten times in a row; a body that stays
        // bad then waits the whole.
        EXPECT_EQ(rig.state().T, 90);
        EXPECT_EQ(rig.stats(kKeyDatei), "1");
        EXPECT_TRUE(rig.box.shown.empty());
        EXPECT_EQ(rig.log.lines,
                  std::vector<std::string>{"Keine Videodaten: " + bad + " lieferte " +
                                           std::to_string(c.body.size()) +
                                           " Bytes vom Inhaltstyp \"text/html\"; "
                                           "das Segment gilt als noch nicht "
                                           "verfügbar."});
        // The click above was the first failure and set the first short pause. These nine ticks
        // bring failures two to ten, each again followed by 900 / 10 = 90 seconds; the eleventh,
        // after the loop, gets the full 900.
        for (int shortPause = 2; shortPause <= 10; ++shortPause) {
            rig.countDownTo(1);
            rig.form->Timer1Timer();
            EXPECT_EQ(rig.state().T, 90) << shortPause;
        }
        rig.countDownTo(1);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.state().C, bad);
        EXPECT_EQ(rig.state().T, 900);

        // The server mends itself: the next leg stores the segment as part 2.
        rig.net.content.erase(bad);
        rig.countDownTo(1);
        rig.form->Timer1Timer();
        EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
        EXPECT_TRUE(rig.partHolds(3, rig.first + 3));
    }
}

TEST(FixedRun, ABodyCutInsideAPacketIsLoggedAsCut) {
    Rig rig;
    rig.live = rig.first + 3;
    rig.servePlaylist();
    const std::string bad = rig.segmentUrl(rig.first + 2);
    // One whole packet and 100 bytes of a second make 288 bytes. Both packets begin as they
    // should, unlike the page after a packet above, so only the length tells, and the log calls
    // the segment cut instead of naming a content type.
    rig.net.content[bad] = test::tsPacket("a") + test::tsPacket("b").substr(0, 100);
    rig.form->StartClick();
    EXPECT_FALSE(fs::exists(rig.part(2)));
    EXPECT_EQ(rig.state().C, bad);
    EXPECT_EQ(rig.log.lines, std::vector<std::string>{"Segment abgeschnitten: " + bad +
                                                      " lieferte 288 Bytes, die mitten in einem "
                                                      "188-Byte-Paket enden; das Segment gilt als "
                                                      "noch nicht verfügbar."});
}

// A body cut on a packet boundary under a matching length looks whole.
TEST(FixedRun, APartFarShorterThanThePartsBeforeItIsFetchedOnceMore) {
    // The parts before segment 4 have ten packets each and serve as the measure. Five packets or
    // fewer lead to a second request, eight do not. Of two short answers the longer is kept: with
    // {5, 2} the part stays at 5 * 188 = 940 bytes, and the later 376 bytes are dropped.
    const struct {
        const char* what;
        std::deque<std::size_t> answers;  // packets of the answers for segment 4, in turn
        std::size_t kept;
        int requests;  // for segment 4
    } cases[] = {
        {"cut, then whole", {3, 10}, 10, 2},
        {"short both times: kept as served", {3, 3}, 3, 2},
        {"cut twice: the longer one", {5, 2}, 5, 2},
        {"a little shorter", {8}, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.live = rig.first + 6;
        rig.servePlaylist();
        const std::string short4 = rig.segmentUrl(rig.first + 4);
        // Segments of ten packets each; segment 4 as the case says.
        auto answers = c.answers;
        // The old function is copied into the lambda before the assignment replaces it. Calling
        // rig.net.fallback inside instead would make the lambda call itself without end.
        rig.net.fallback = [&, serve = rig.net.fallback](const std::string& url) {
            std::optional<std::string> body = serve(url);
            // No body means the segment is not there yet, beyond the live edge. It has to be
            // passed on as it is, or the recording would never meet its end of the window.
            if (!body) return body;
            std::string packets;
            for (int i = 0; i < 10; ++i) packets += *body;
            // Once the listed answers are used up, segment 4 comes with all ten packets. A third
            // request would thus change the stored size as well as the request count checked
            // below.
            if (url == short4 && !answers.empty()) {
                // Cutting to a multiple of 188 leaves whole packets, for example 3 * 188 = 564
                // bytes of 1880. The packet check has nothing to object to, and only the
                // comparison with earlier parts can notice the loss.
                packets.resize(answers.front() * 188);
                answers.pop_front();
            }
            return std::optional<std::string>(packets);
        };
        rig.form->StartClick();
        EXPECT_EQ(fs::file_size(rig.part(4)), c.kept * 188);
        EXPECT_EQ(fs::file_size(rig.part(5)), 10 * 188);
        EXPECT_EQ(std::count(rig.net.requested.begin(), rig.net.requested.end(), short4),
                  c.requests);
        EXPECT_EQ(std::distance(fs::directory_iterator(rig.sb / "EinzelteileMorv"),
                                fs::directory_iterator()),
                  6)
            << "no second copy left";
    }
}

// A start from the window with a playlist it cannot step from says so and
// changes nothing: no key of the folder's recording, no clearing.
TEST(FixedRun, BrokenPlaylistsEndTheStartWithAnErrorBeforeAnythingIsDecided) {
    const auto cutAtLine7Number = [](const std::string& text) {
        return text.substr(0, text.find("seg_hd_") + 9);
    };
    const auto dateLineBefore7 = [](std::string text) {
        text.replace(text.find("http"), 4, "#EXT-X-PROGRAM-DATE-TIME:2024-01-01T00:00:00Z\nhttp");
        return text;
    };
    // Each list is built from the rig because the addresses in it depend on the rig's window. The
    // last case serves a bare line break: a list with no text in it counts as empty, just as one
    // of zero bytes.
    const struct {
        const char* name;
        std::function<std::string(const Rig&)> playlist;
        const char* cause;
    } cases[] = {
        {"fewer than seven lines", [](const Rig& r) { return r.playlist(6); },
         "Zeile 7 der Wiedergabeliste ist keine Segmentadresse."},
        {"line 7 is no segment URL", [&](const Rig& r) { return dateLineBefore7(r.playlist()); },
         "Zeile 7 der Wiedergabeliste ist keine Segmentadresse."},
        {"cut within line 7", [&](const Rig& r) { return cutAtLine7Number(r.playlist()); },
         "Die Wiedergabeliste endet mitten in Zeile 7."},
        {"empty", [](const Rig&) { return std::string("\r\n"); }, "Die Wiedergabeliste ist leer."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.servePlaylist(c.playlist(rig));
        try {
            rig.form->StartClick();
            // Unlike FAIL, this does not leave the test, so the state checks below and the
            // remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const ErrorWithCause& e) {
            EXPECT_EQ(std::string(e.what()), "Die Wiedergabeliste konnte nicht geladen werden");
            EXPECT_EQ(e.cause(), c.cause);
        }
        EXPECT_EQ(rig.info(kKeyShowButton), "<none>");
        EXPECT_EQ(rig.stats(kKeyDatei), "<none>");
        EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{});
        EXPECT_EQ(rig.state().C, "");
        EXPECT_EQ(rig.state().T, 0);
        EXPECT_FALSE(rig.form->engine().running());
    }
    {
        SCOPED_TRACE("no playlist at all");
        Rig rig;
        rig.form->view().res.type("960x540");
        EXPECT_THROW(rig.form->StartClick(), std::runtime_error);
        EXPECT_EQ(rig.state().FileNum, 0);
        EXPECT_EQ(rig.shellFiles(), std::vector<std::string>{});
        // With this resolution text the probe is the only request. The start ends with an error
        // although the connection is up, and it has set no file number and run no script by then.
        EXPECT_EQ(rig.net.requested, std::vector<std::string>{kProbe});
    }
}

// A planned start meets an outage: it waits it out with the pause and only
// gives up, with the one box, once the planned duration has passed.
TEST(FormShow, OutageAtTheStartIsWaitedOutUntilThePlannedDurationHasPassed) {
    const struct {
        const char* what;
        std::function<void(Rig&)> breakServer;
        std::string logged;
        bool boxAtTheEnd;  // else the error leaves the timer's handler
        int firstPause;    // a server that answers is asked again soon
    } cases[] = {
        {"no connection", [](Rig& rig) { rig.net.content.erase(kProbe); },
         "Keine aktive Internetverbindung! Nach der Pause", true, 900},
        {"no playlist", [](Rig& rig) { rig.withdrawPlaylist(); },
         "Die Wiedergabeliste konnte nicht geladen werden. Nach der Pause", false, 90},
        {"no address on line 7", [](Rig& rig) { rig.servePlaylist("#EXTM3U\n<html>\n"); },
         "Zeile 7 der Wiedergabeliste ist keine Segmentadresse. Nach der Pause", false, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Back after two pauses: the recording is made.
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        // Breaking the server may replace the function that answers for unlisted addresses, so it
        // is saved first. The repair below restores probe, function and playlist together,
        // whichever of them the case took away.
        const auto fallback = rig.net.fallback;
        c.breakServer(rig);
        // The arguments are the minutes and the index of the resolution, as on the command line.
        // One minute is six parts of ten seconds, the "6" expected below.
        rig.form->FormShow({"1", "5"});
        EXPECT_TRUE(rig.lock.held) << "the waiting start holds the channel";
        EXPECT_TRUE(rig.box.shown.empty());
        ASSERT_EQ(rig.log.lines.size(), 1u);
        EXPECT_TRUE(rig.log.lines[0].starts_with(c.logged)) << rig.log.lines[0];
        EXPECT_EQ(rig.state().T, c.firstPause);
        rig.countDownTo(1);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.log.lines.size(), 1u) << "the same line again is held back";
        rig.net.content[kProbe] = "ok";
        rig.net.fallback = fallback;
        rig.servePlaylist();
        // The live edge is far enough ahead for all six parts to be stored in one leg. With the
        // earlier first + 3 the recording would pause again before it was complete.
        rig.live = rig.first + 100;
        rig.countDownTo(1);
        rig.form->Timer1Timer();
        EXPECT_TRUE(rig.box.shown.empty());
        EXPECT_EQ(rig.stats(kKeyDatei), "6");
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        // The second failure added no line of its own; it is summed up in one line once the outage
        // is over.
        ASSERT_EQ(rig.log.lines.size(), 2u);
        EXPECT_EQ(rig.log.lines[1],
                  "Die Meldung davor kam noch einmal, zuletzt 2026-12-15 21:30:00.");

        // Still out when the planned minute has passed: the start ends.
        Rig late;
        c.breakServer(late);
        late.form->FormShow({"1", "5"});
        // Counting down a pause does not move the clock, so the planned time has to be passed by
        // hand: 61 seconds against the 60 of the one planned minute. The next failure then ends
        // the start instead of beginning another pause.
        late.clock.advance(std::chrono::seconds(61));
        late.countDownTo(1);
        if (c.boxAtTheEnd) {
            late.form->Timer1Timer();
            EXPECT_EQ(late.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
        } else {
            EXPECT_THROW(late.form->Timer1Timer(), std::runtime_error);
        }
        // No pause is left running and the channel is free again, so another recorder can take it
        // after the start has given up.
        EXPECT_LE(late.state().T, 0);
        EXPECT_FALSE(late.lock.held);
    }
}

// A probe file the server answers with an error status (moved, removed)
// says nothing of the network: the playlist does.
TEST(StartClick, AProbeAnsweredWithAnErrorStatusIsNoOutageWhileThePlaylistLoads) {
    // An error status proves that some server was reached, so a playlist that loads settles the
    // question. A refused probe proves nothing of the kind and ends the start even with the
    // playlist there.
    const struct {
        const char* what;
        DownloadFailure::Kind probe;
        bool playlist;
        bool records;
    } cases[] = {
        {"404, playlist there", DownloadFailure::Kind::HttpStatus, true, true},
        {"404, no playlist", DownloadFailure::Kind::HttpStatus, false, false},
        {"refused, playlist there", DownloadFailure::Kind::Refused, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.live = rig.first + 2;
        rig.servePlaylist();
        if (!c.playlist) rig.withdrawPlaylist();
        rig.net.content.erase(kProbe);
        // The status is 404 in the refused case too, where it must not count: the kind of failure
        // decides, not the number beside it.
        rig.net.failure = {.kind = c.probe, .status = 404};
        rig.form->StartClick();
        EXPECT_EQ(rig.partHolds(2, rig.first + 2), c.records);
        if (c.records) {
            EXPECT_EQ(rig.log.lines, std::vector<std::string>{
                                         std::string(kProbe) +
                                         " antwortete mit dem HTTP-Status 404. Die Wiedergabeliste "
                                         "ließ sich laden: die Verbindung besteht."});
            EXPECT_TRUE(rig.box.shown.empty());
        } else {
            // With neither probe nor playlist the user gets the connection box. A missing playlist
            // after a good probe ends in an exception instead.
            EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
            EXPECT_TRUE(rig.shell.calls.empty()) << "nothing is cleared";
        }
    }
}

// A start by the button keeps its one box at once.
TEST(StartClick, NoConnectionIsShownAtOnce) {
    Rig rig;
    rig.net.content.erase(kProbe);
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
    // No pause is set, so the timer will not repeat a start made by hand; a planned start in the
    // same outage waits and tries again.
    EXPECT_LE(rig.state().T, 0);
}

// The downloader's cause of a failure goes into the message's log line; the
// box keeps its one text.
TEST(StartClick, TheCauseOfAFailureIsLoggedBesideTheMessage) {
    const DownloadFailure refused{.kind = DownloadFailure::Kind::Refused};
    const std::string cause = "Die Verbindung zu " + std::string(kProbe) +
                              " wurde abgelehnt: unter dieser Adresse antwortet kein Server.";

    Rig clicked;
    clicked.net.failure = refused;
    clicked.net.content.erase(kProbe);
    clicked.form->StartClick();
    EXPECT_EQ(clicked.box.shown, std::vector<std::string>{"Keine aktive Internetverbindung!"});
    EXPECT_EQ(clicked.box.causes, std::vector<std::string>{cause});

    Rig planned;
    planned.net.failure = refused;
    planned.net.content.erase(kProbe);
    // A planned start shows no box while it waits, so the cause is appended to its log line after
    // "Ursache:". The clicked start above hands it over beside the box's text.
    planned.form->FormShow({"1", "5"});
    ASSERT_EQ(planned.log.lines.size(), 1u);
    EXPECT_EQ(planned.log.lines[0],
              "Keine aktive Internetverbindung! Nach der Pause wird es erneut versucht. Ursache: " +
                  cause);

    Rig resumed;
    resumed.servePlaylist();
    resumed.form->StartClick();
    ASSERT_FALSE(resumed.state().C.empty());
    // The failure is set only after the first leg has left a resume point. The next tick is then a
    // later leg, which logs the cause and pauses instead of throwing.
    resumed.net.failure = {.kind = DownloadFailure::Kind::HttpStatus, .status = 503};
    resumed.withdrawPlaylist();
    resumed.countDownTo(1);
    resumed.form->Timer1Timer();
    ASSERT_EQ(resumed.log.lines.size(), 1u);
    // The playlist's address stands between the two checked ends and is left out, so the check
    // does not depend on how that address is put together.
    EXPECT_TRUE(resumed.log.lines[0].starts_with(
        "Die Wiedergabeliste konnte nicht geladen werden. Ursache: http"))
        << resumed.log.lines[0];
    EXPECT_TRUE(resumed.log.lines[0].ends_with(" antwortete mit dem HTTP-Status 503."))
        << resumed.log.lines[0];

    Rig noPlaylist;
    noPlaylist.net.failure = {.kind = DownloadFailure::Kind::Timeout};
    noPlaylist.withdrawPlaylist();
    try {
        noPlaylist.form->StartClick();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Die Wiedergabeliste konnte nicht geladen werden");
        // The message holds only the general text. causeOf gets the downloader's reason out of the
        // exception although it is caught here as a plain std::runtime_error.
        EXPECT_TRUE(causeOf(e).ends_with("hat nicht rechtzeitig geantwortet (Zeitüberschreitung)."))
            << causeOf(e);
    }
}

}  // namespace
}  // namespace tessaly
