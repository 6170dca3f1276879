// The main form's own: the countdown in the title, the minutes box, the
// command line and the planner button.

#include "grabber/main_form.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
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
using test::writeFile;

// Each tick counts T down first and then shows it, so 900 gives 14:59. The seconds are not padded:
// 846 becomes 845, which is 14 minutes and 5 seconds, shown as "14:5".
TEST(Countdown, TitleAndLabelFollowTheRemainingTime) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();  // pauses at once with 900
    ASSERT_EQ(rig.state().T, 900);
    const struct {
        int before;
        const char* title;
        bool tth;
    } ticks[] = {{900, "Morv Tessaly (14:59)", true},
                 {846, "Morv Tessaly (14:5)", true},
                 {61, "Morv Tessaly (1:0)", true},
                 {60, "Morv Tessaly (0:59)", true},
                 {2, "Morv Tessaly (0:1)", true}};
    for (const auto& t : ticks) {
        rig.countDownTo(t.before);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.form->view().title, t.title);
        EXPECT_EQ(rig.form->view().tthVisible, t.tth);
    }
    // The tick from 1 to 0 resumes; still no segment, so a new pause shows at once.
    const int before = rig.segmentRequests();
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.segmentRequests(), before + 1);
    // The new pause sets T back to 900 within the tick, and nothing is taken off it until the next
    // one: 900 / 60 is 15, remainder 0.
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (15:0)");
    EXPECT_TRUE(rig.form->view().tthVisible);
}

TEST(Countdown, ResumedRunReachingItsTargetShowsZeroThenThePlainTitle) {
    Rig rig;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.form->StartClick();
    // One minute means six parts, so with ten more segments out the resumed run reaches its target
    // in one go instead of pausing again.
    rig.live = rig.first + 10;
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (0:0)");
    EXPECT_FALSE(rig.form->view().tthVisible);
    // The tick after zero takes T to -1, and the title no longer carries a time.
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
    EXPECT_EQ(rig.state().T, -1);
}

TEST(Countdown, RunningOutWithoutResumePointStartsNothing) {
    Rig rig;
    rig.servePlaylist();
    for (int i = 0; i < 3; ++i) {
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
        EXPECT_FALSE(rig.form->view().tthVisible);
    }
    // A start during a pause completes the recording; the pause's countdown
    // runs on and outlives its resume point.
    rig.live = rig.first + 3;
    rig.form->StartClick();
    ASSERT_EQ(rig.state().T, 900);
    // A target of 0 is already passed by the stored parts, so this start finishes the recording
    // instead of extending it.
    rig.setMinutes("0");
    rig.form->StartClick();
    ASSERT_EQ(rig.info(kKeyShowButton), "1");
    const std::size_t requests = rig.net.requested.size();
    const std::size_t calls = rig.shell.calls.size();
    rig.countDownTo(1);
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.net.requested.size(), requests);
    EXPECT_EQ(rig.shell.calls.size(), calls);
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly (0:0)");
}

TEST(Countdown, ErrorOfTheResumedRunLeavesTheTick) {
    Rig rig;
    rig.servePlaylist();
    rig.form->StartClick();
    // The text names no resolution, and the playlist file is removed too, so the resumed run has
    // nothing to work from and fails.
    rig.form->view().res.type("nichts");
    fs::remove(rig.sb / "LinklistMorv.m3u8");
    rig.countDownTo(1);
    EXPECT_THROW(rig.form->Timer1Timer(), std::runtime_error);
    // The error left the countdown at zero, so this tick goes below it and clears the title rather
    // than resuming once more.
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.form->view().title, "Morv Tessaly");
    EXPECT_FALSE(rig.form->view().tthVisible);
}

// Minutes become parts at the channel's own rate, and the target goes to both the state and
// Stat.ini. How bad text is reported differs: Morv throws and shows no box, Yorn shows a box and
// does not throw. Either way the old target stays.
TEST(MtlChange, SetsTheTargetOrReportsNoNumber) {
    Rig morv;
    morv.setMinutes("90");
    EXPECT_EQ(morv.state().CalFileNum, 540);
    EXPECT_EQ(morv.stats(kKeyVon), "540");
    morv.form->view().mtl.type("9a");
    EXPECT_THROW(morv.form->MtlChange(), std::runtime_error);
    morv.form->view().mtl.type("");
    EXPECT_THROW(morv.form->MtlChange(), std::runtime_error);
    EXPECT_EQ(morv.state().CalFileNum, 540);
    EXPECT_EQ(morv.stats(kKeyVon), "540");
    EXPECT_TRUE(morv.box.shown.empty());

    Rig yorn(kYornProfile);
    // Negative minutes count as a number: -2 times 6 gives -12.
    yorn.setMinutes("-2");
    EXPECT_EQ(yorn.state().CalFileNum, -12);
    yorn.setMinutes("abc");
    EXPECT_EQ(yorn.box.shown, std::vector<std::string>{"Keine Zahl!"});
    EXPECT_EQ(yorn.state().CalFileNum, -12);
    EXPECT_EQ(yorn.stats(kKeyVon), "-12");

    Rig quil(kQuilProfile);
    // Quil has 15 segments a minute, so 120 minutes make 1800 parts.
    quil.setMinutes("120");
    EXPECT_EQ(quil.state().CalFileNum, 1800);
}

// The first argument is the minutes, the second the index of the resolution; a third is ignored.
// The minutes take effect before the index is looked at: {"45", "9"} ends in the error box, yet
// the target is 270. An index of -1 keeps the default text and fetches the default variant. No
// arguments, or a single empty one, just open the form.
TEST(FormShow, CommandLines) {
    const std::string noRun = "";
    const struct {
        std::vector<std::string> args;
        const char* mtl;
        int target;
        const char* res;
        int resIndex;
        std::vector<std::string> boxes;
        std::string playlist;  // the variant fetched, "" when none
    } cases[] = {
        {{}, "120", 720, "960x540 (größere Qualität)", -1, {}, noRun},
        {{""}, "120", 720, "960x540 (größere Qualität)", -1, {}, noRun},
        {{"45", "3"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"045", "3"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"45", "3", "7"}, "45", 270, "640x360", 3, {}, "index_1216_av-p.m3u8?sd=10&rebase=on"},
        {{"45"},
         "45",
         270,
         "960x540 (größere Qualität)",
         -1,
         {"Fehlerhafter Startparameter!"},
         noRun},
        {{"abc", "3"},
         "120",
         720,
         "960x540 (größere Qualität)",
         -1,
         {"Fehlerhafter Startparameter!"},
         noRun},
        {{"45", "-1"},
         "45",
         270,
         "960x540 (größere Qualität)",
         -1,
         {},
         "index_2692_av-p.m3u8?sd=10&rebase=on"},
        {{"45", "9"}, "45", 270, "", -1, {"Fehlerhafter Startparameter!"}, noRun},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Rig rig;
        rig.servePlaylist();
        rig.form->FormShow(c.args);
        EXPECT_EQ(rig.form->view().mtl.text, c.mtl);
        EXPECT_EQ(rig.state().CalFileNum, c.target);
        EXPECT_EQ(rig.stats(kKeyVon), std::to_string(c.target));
        EXPECT_EQ(rig.form->view().res.text, c.res);
        EXPECT_EQ(rig.form->view().res.index, c.resIndex);
        EXPECT_EQ(rig.box.shown, c.boxes);
        std::string fetched;
        for (const std::string& url : rig.net.requested) {
            if (url.starts_with(rig.settings.streamBase + "index_"))
                fetched = url.substr(rig.settings.streamBase.size());
        }
        EXPECT_EQ(fetched, c.playlist);
    }
}

// Index 6 exists for Hesk, while Yorn's list ends before 5 and Quil's before 4, so the check has
// to use the list of the channel at hand.
TEST(FormShow, ResolutionIndexAgainstEachChannelsList) {
    const struct {
        const ChannelProfile* profile;
        const char* index;
        const char* res;
        std::vector<std::string> boxes;
    } cases[] = {
        {&kHeskProfile, "6", "852x480 (größere Qualität)", {}},
        {&kYornProfile, "5", "", {"Fehlerhafter Startparameter!"}},
        {&kQuilProfile, "4", "", {"Fehlerhafter Startparameter!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile->Tag) + " " + c.index);
        Rig rig(*c.profile);
        // Enough segments are there to fetch, so a missing first part means the index was refused,
        // not that nothing could be served.
        rig.live = rig.first + 30;
        rig.servePlaylist();
        rig.form->FormShow({"1", c.index});
        EXPECT_EQ(rig.form->view().res.text, c.res);
        EXPECT_EQ(rig.box.shown, c.boxes);
        EXPECT_EQ(fs::exists(rig.part(1)), c.boxes.empty());  // recorded only with a valid index
    }
}

TEST(FormShow, FirstLegPausesAndResumedLegsKeepTheTarget) {
    Rig rig;
    // Only three of the six parts can be fetched before the live edge, which forces the pause.
    rig.live = rig.first + 3;
    rig.servePlaylist();
    rig.form->FormShow({"1", "5"});
    EXPECT_TRUE(rig.box.shown.empty());
    EXPECT_EQ(rig.state().T, 900);
    rig.live = rig.first + 100;
    rig.countDownTo(1);
    // The resumed leg adds parts 4 to 6. Had it counted its six parts afresh, it would have gone
    // on to part 9.
    rig.form->Timer1Timer();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.stats(kKeyDatei), "6");
    EXPECT_FALSE(fs::exists(rig.part(7)));
}

TEST(FixedRun, StoredMinutesUseTheLocaleSeparator) {
    Rig rig;
    rig.live = rig.first + 10;
    rig.servePlaylist();
    // A copy is needed, because later setlocale calls may overwrite the string the pointer refers
    // to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale changes nothing, so the skip has no locale to restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale";
    rig.form->StartClick();
    const std::string shown = rig.form->view().smText;
    // Put back before the checks, as the locale belongs to the whole process.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // The part that was missing counts too: ten are stored, the eleventh is not there yet, and 11
    // / 6 is rounded to 1.83.
    EXPECT_EQ(rig.state().FileNum, 11);
    EXPECT_EQ(shown, "1,83");
}

// The box keeps its one text; the log line says what went wrong.
TEST(FormShow, BadStartParameterCarriesItsCause) {
    const struct {
        std::vector<std::string> args;
        bool partsFolderIsAFile;
        std::string cause;
    } cases[] = {
        {{"abc", "3"}, false, "'abc' ist kein gültiger Integerwert"},
        {{"1", "5"}, true, "kann kein Teil gespeichert werden. Der Ordner fehlt"},
        {{"1", "9"},
         false,
         "Die Auflösung 9 gibt es nicht: Morv Tessaly kennt die Auflösungen 0 bis 5."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Rig rig;
        rig.live = rig.first + 3;
        rig.servePlaylist();
        if (c.partsFolderIsAFile) {
            fs::remove(rig.sb / "EinzelteileMorv");
            writeFile(rig.sb / "EinzelteileMorv", "a file");
            rig.shell.onStartAndWait = nullptr;  // the clear script cannot make the folder
        }
        rig.form->FormShow(c.args);
        EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Fehlerhafter Startparameter!"});
        ASSERT_EQ(rig.box.causes.size(), 1u);
        EXPECT_NE(rig.box.causes[0].find(c.cause), std::string::npos) << rig.box.causes[0];
        EXPECT_TRUE(rig.box.causes[0].ends_with("."));
        // In the folder case both parameters are valid, so the run gets as far as the clear
        // script.
        if (!c.partsFolderIsAFile) {
            EXPECT_TRUE(rig.shell.calls.empty()) << "nothing is cleared";
        }
    }
}

// Unlike Morv, Quil starts with a list entry selected. Index -1 takes that selection away and
// leaves no text, so there is no resolution to record with and the start fails; the target, 30
// times 15, is set all the same.
TEST(FormShow, QuilMinusOneRemovesItsInitialSelection) {
    Rig rig(kQuilProfile);
    EXPECT_EQ(rig.form->view().res.index, 3);
    EXPECT_EQ(rig.form->view().res.text, "640x360 (größere Qualität)");
    rig.form->FormShow({"30", "-1"});
    EXPECT_EQ(rig.form->view().res.index, -1);
    EXPECT_EQ(rig.form->view().res.text, "");
    EXPECT_EQ(rig.state().CalFileNum, 450);
    EXPECT_EQ(rig.box.shown, std::vector<std::string>{"Fehlerhafter Startparameter!"});
}

TEST(PiClick, AsksForThePlanner) {
    Rig rig;
    int shown = 0;
    rig.form->onShowPlanner = [&] { ++shown; };
    rig.form->PiClick();
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tessaly
