// A planned recording whose server never gives video: it ends once it has
// stored nothing for longer than it should last, and what it logged at every
// pause is written once with its repetitions summed up.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

using Rig = test::MainFormRig;
using namespace std::chrono_literals;

const std::string kPortalPage = "<html><body>Bitte melden Sie sich an.</body></html>";

// Every segment is answered with a captive portal's page.
void servePortal(Rig& rig) {
    rig.net.contentType = "text/html";
    rig.net.fallback = [](const std::string&) { return kPortalPage; };
}

// The rig's playlist with `line` before its second segment (a key changes
// anywhere in a playlist).
std::string playlistWith(const Rig& rig, const std::string& line) {
    std::string text = rig.playlist();
    text.insert(text.rfind("#EXTINF"), line + "\n");
    return text;
}

// The countdown runs out `after` the last leg.
void nextLeg(Rig& rig, std::chrono::seconds after) {
    rig.clock.advance(after);
    rig.countDownTo(1);
    rig.form->Timer1Timer();
}

TEST(WaitBound, NoVideoForLongerThanPlannedEndsTheRecording) {
    for (const ChannelProfile* profile : {&kMorvProfile, &kQuilProfile}) {
        SCOPED_TRACE(profile->Tag);
        Rig rig(*profile);
        rig.servePlaylist();
        servePortal(rig);
        rig.form->FormShow({"1", "0"});
        ASSERT_EQ(rig.log.lines.size(), 1u);
        EXPECT_TRUE(rig.log.lines[0].starts_with("Keine Videodaten: ")) << rig.log.lines[0];

        // Within the planned minute it waits on, and the same line is held back.
        for (int leg = 0; leg < 3; ++leg) nextLeg(rig, 19s);
        EXPECT_GT(rig.state().T, 0);
        EXPECT_EQ(rig.log.lines.size(), 1u);
        EXPECT_TRUE(rig.box.shown.empty());

        nextLeg(rig, 4s);
        EXPECT_EQ(rig.log.lines,
                  (std::vector<std::string>{
                      rig.log.lines[0],
                      "Die Meldung davor kam noch 4-mal, zuletzt 2026-12-15 21:31:01."}));
        EXPECT_EQ(rig.box.shown,
                  std::vector<std::string>{"Die Aufnahme endet unfertig: seit 21:30 Uhr wurde kein "
                                           "Teil gespeichert, länger als sie dauern sollte."});
        EXPECT_TRUE(rig.state().C.empty());
        EXPECT_TRUE(rig.form->engine().settled()) << "a program without a display ends";
        EXPECT_FALSE(rig.form->engine().finished()) << "with a status that says it failed";
        EXPECT_FALSE(rig.lock.held);
    }
}

// The bound counts from the part stored last, and a server whose window is
// longer than the recording is waited for as long as its window.
TEST(WaitBound, CountsFromTheLastPartAndLastsAtLeastTheServersWindow) {
    Rig rig;
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:1\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:0\n";
    for (int n = 0; n < 30; ++n) text += "#EXTINF:10.000,\n" + rig.segmentUrl(rig.first + n) + "\n";
    rig.servePlaylist(text);
    rig.live = rig.first + 2;
    rig.form->FormShow({"2", "5"});
    for (int leg = 0; leg < 4; ++leg) {
        rig.live += 2;
        nextLeg(rig, 100s);  // past the planned two minutes since the start
    }
    ASSERT_EQ(rig.stats(kKeyDatei), "10");

    servePortal(rig);
    nextLeg(rig, 290s);
    nextLeg(rig, 9s);
    EXPECT_GT(rig.state().T, 0) << "the server's window of 300 s has not passed";
    nextLeg(rig, 2s);
    EXPECT_LE(rig.state().T, 0);
    ASSERT_EQ(rig.box.shown.size(), 1u);
    EXPECT_TRUE(rig.box.shown[0].ends_with(" Die Teile bis 0010 bleiben erhalten."))
        << rig.box.shown[0];
}

TEST(WaitBound, AnEncryptedStreamIsNamedAsSuch) {
    {
        SCOPED_TRACE("a click");
        Rig rig;
        rig.servePlaylist(playlistWith(rig, "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\""));
        try {
            rig.form->StartClick();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(
                std::string(e.what()),
                "Der Datenstrom ist verschlüsselt (AES-128) und kann nicht aufgenommen werden.");
        }
        EXPECT_EQ(rig.segmentRequests(), 0);
    }
    {
        SCOPED_TRACE("METHOD=NONE is no encryption");
        Rig rig;
        rig.live = rig.first + 2;
        rig.servePlaylist(playlistWith(rig, "#EXT-X-KEY:METHOD=NONE"));
        rig.form->StartClick();
        EXPECT_TRUE(rig.partHolds(2, rig.first + 2));
    }
    {
        SCOPED_TRACE("a later leg of a planned recording");
        Rig rig;
        rig.live = rig.first + 2;
        rig.servePlaylist();
        rig.form->FormShow({"1", "5"});
        rig.servePlaylist(playlistWith(rig, "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\""));
        rig.live += 10;
        nextLeg(rig, 30s);
        EXPECT_EQ(rig.log.lines,
                  std::vector<std::string>{"Der Datenstrom ist verschlüsselt (SAMPLE-AES) und kann "
                                           "nicht aufgenommen werden."});
        EXPECT_EQ(rig.stats(kKeyDatei), "2") << "its segments are not stored";
        nextLeg(rig, 31s);
        EXPECT_TRUE(rig.form->engine().settled());
        EXPECT_EQ(rig.box.shown.size(), 1u);
    }
}

}  // namespace
}  // namespace tessaly
