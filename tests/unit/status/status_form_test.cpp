#include "status/status_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "common/utf8_path.h"
#include "ports/system_facts.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

using test::FakeProcessList;
using test::FakeShell;
using test::Sandbox;
using test::writeFile;

// The system's facts with the VLC executables at `first` and `second`.
SystemFacts withVlcAt(const std::string& first, const std::string& second) {
    SystemFacts facts = kPosixFacts;
    facts.vlcCandidates = {first, second};
    return facts;
}

// The monitor in a sandbox that is both its install folder and its recording
// folder, as when a grabber of the suite started it; it looks for VLC there.
class StatusFormTest : public ::testing::Test {
protected:
    StatusFormTest() : ini(statIniPath(sandbox.path())) { form.FormCreate(); }

    void running(std::vector<std::string> names) { processes.names = std::move(names); }
    void stats(const std::string& tag, std::string_view key, std::string_view value) {
        ini.writeString(statsSection(tag), key, value);
    }
    // The user's pick or typing in the chooser, as the window hands it over.
    void pick(int index) {
        form.view().statusOf.select(index);
        form.StatusOfChange();
    }
    void type(const std::string& text) {
        form.view().statusOf.type(text);
        form.StatusOfChange();
    }

    Sandbox sandbox;
    IniFile ini;
    FakeProcessList processes;
    FakeShell shell;
    RecordingFolder folder{sandbox.path(), shell};
    const std::string firstVlc = utf8FromPath(sandbox / "vlc");
    const std::string secondVlc = utf8FromPath(sandbox / "vlc-local");
    const SystemFacts facts = withVlcAt(firstVlc, secondVlc);
    StatusForm form{sandbox.path(), facts, {processes, folder}};
};

TEST_F(StatusFormTest, StartsWithTheDesignedTextsAndShowsDefaultsWithoutAnyFile) {
    EXPECT_TRUE(form.view().statusOf.items.empty());
    EXPECT_EQ(form.view().statusOf.text, "");
    EXPECT_EQ(form.view().urlText, "URL steht hier");
    EXPECT_TRUE(form.view().playFVisible);  // until the first refresh decides
    EXPECT_EQ(form.view().fsText, "Segmentgröße:");
    EXPECT_FALSE(form.view().urlVisible);

    form.Timer1Timer();

    EXPECT_TRUE(form.view().statusOf.items.empty());
    EXPECT_EQ(form.view().statusOf.index, -1);
    EXPECT_EQ(form.view().statusOf.text, "");
    EXPECT_EQ(form.view().eiText, "Datei %Number% von %Number%");
    EXPECT_EQ(form.view().urlText, "%URL%");
    EXPECT_EQ(form.view().barMaximum, 0);
    EXPECT_EQ(form.view().barPosition, 0);
    EXPECT_FALSE(form.view().playFVisible);
    EXPECT_EQ(form.view().fsText, "Segmentgröße: 0 MB");
    EXPECT_FALSE(form.view().urlVisible);
    EXPECT_FALSE(std::filesystem::exists(sandbox / "Stat.ini"));  // the monitor writes nothing
}

TEST_F(StatusFormTest, WithoutAChannelTheSizeIsThatOfAusgabeMkvInTheRecordingFolder) {
    writeFile(sandbox / "Ausgabe.mkv", std::string(1048576, 'x'));
    form.Timer1Timer();
    EXPECT_EQ(form.view().fsText, "Segmentgröße: 1 MB");
}

TEST_F(StatusFormTest, ShowsTheChosenChannelsProgressFromBothSections) {
    stats("Morv", "von", "720");
    stats("Morv", "Datei", "123");
    stats("Morv", "URL", "http://127.0.0.1:8470/morv/seg_123.ts");
    stats("Morv", "Dateiname", "EinzelteileMorv/0123.ts");
    std::filesystem::create_directory(sandbox / "EinzelteileMorv");
    writeFile(sandbox / "EinzelteileMorv/0123.ts", std::string(1048576, 'x'));
    stats("Hesk", "Datei", "9");  // another channel's values stay out
    running({"/opt/suite/Morv.exe"});
    std::string told;
    form.onViewChanged = [&] { told = form.view().eiText; };

    form.Timer1Timer();

    EXPECT_EQ(told, "Datei 123 von 720");  // the window is told the refreshed view
    EXPECT_EQ(form.view().statusOf.text, "Morv");
    EXPECT_EQ(form.view().eiText, "Datei 123 von 720");
    EXPECT_EQ(form.view().urlText, "http://127.0.0.1:8470/morv/seg_123.ts");
    EXPECT_EQ(form.view().barMaximum, 720);
    EXPECT_EQ(form.view().barPosition, 123);
    EXPECT_EQ(form.view().fsText, "Segmentgröße: 1 MB");

    // Each poll reads the file anew.
    stats("Morv", "Datei", "124");
    form.Timer1Timer();
    EXPECT_EQ(form.view().eiText, "Datei 124 von 720");
    EXPECT_EQ(form.view().barPosition, 124);
}

TEST_F(StatusFormTest, GrabbersSeenInOnePollJoinInChannelOrderAndTheFirstIsChosen) {
    running({"/usr/bin/bash", "/opt/suite/QUIL.EXE", "/opt/suite/Tobu.exe", "Hesk.exe"});
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.items, (std::vector<std::string>{"Hesk", "Tobu", "Quil"}));
    EXPECT_EQ(form.view().statusOf.index, 0);
    EXPECT_EQ(form.view().statusOf.text, "Hesk");

    // A later grabber goes to the end, whatever its place in the channel list.
    running({"/opt/suite/QUIL.EXE", "/opt/suite/Tobu.exe", "Hesk.exe", "/opt/suite/Morv.exe"});
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.items,
              (std::vector<std::string>{"Hesk", "Tobu", "Quil", "Morv"}));
    EXPECT_EQ(form.view().statusOf.text, "Hesk");

    // Two more in one poll join in channel order, Pell before Yorn.
    running({"Yorn.exe", "Pell.exe", "/opt/suite/QUIL.EXE", "/opt/suite/Tobu.exe", "Hesk.exe",
             "/opt/suite/Morv.exe"});
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.items,
              (std::vector<std::string>{"Hesk", "Tobu", "Quil", "Morv", "Pell", "Yorn"}));
}

TEST_F(StatusFormTest, WhenTheChosenGrabberEndsTheFirstRemainingIsChosenInTheSamePoll) {
    stats("Tobu", "Datei", "5");
    stats("Yorn", "Datei", "7");
    running({"Hesk.exe", "Tobu.exe", "Yorn.exe"});
    form.Timer1Timer();
    pick(1);
    ASSERT_EQ(form.view().statusOf.text, "Tobu");

    // An entry before the chosen one goes: the choice stays on Tobu.
    running({"Tobu.exe", "Yorn.exe"});
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.items, (std::vector<std::string>{"Tobu", "Yorn"}));
    EXPECT_EQ(form.view().statusOf.index, 0);
    EXPECT_EQ(form.view().statusOf.text, "Tobu");

    running({"Yorn.exe"});
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.items, (std::vector<std::string>{"Yorn"}));
    EXPECT_EQ(form.view().statusOf.text, "Yorn");
    EXPECT_EQ(form.view().eiText, "Datei 7 von %Number%");

    running({});
    form.Timer1Timer();
    EXPECT_TRUE(form.view().statusOf.items.empty());
    EXPECT_EQ(form.view().statusOf.index, -1);
    EXPECT_EQ(form.view().statusOf.text, "");
    EXPECT_EQ(form.view().eiText, "Datei %Number% von %Number%");
}

TEST_F(StatusFormTest, AUserPickOrTypedChannelRefreshesAtOnce) {
    stats("Morv", "Datei", "1");
    stats("Pell", "Datei", "2");
    running({"Morv.exe", "Pell.exe"});
    form.Timer1Timer();
    ASSERT_EQ(form.view().eiText, "Datei 1 von %Number%");

    pick(1);
    EXPECT_EQ(form.view().statusOf.text, "Pell");
    EXPECT_EQ(form.view().eiText, "Datei 2 von %Number%");
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.text, "Pell");  // the pick holds while Pell runs

    type("morv");
    EXPECT_EQ(form.view().statusOf.index, 0);
    EXPECT_EQ(form.view().statusOf.text, "Morv");
    EXPECT_EQ(form.view().eiText, "Datei 1 von %Number%");

    // A name typed in part takes the entry the box completes it to, also
    // past the next poll.
    type("p");
    EXPECT_EQ(form.view().statusOf.text, "Pell");
    EXPECT_EQ(form.view().eiText, "Datei 2 von %Number%");
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.text, "Pell");

    // Text that names no listed channel shows its (empty) sections until the
    // next poll goes back to the first entry.
    type("Quil");
    EXPECT_EQ(form.view().statusOf.index, -1);
    EXPECT_EQ(form.view().eiText, "Datei %Number% von %Number%");
    form.Timer1Timer();
    EXPECT_EQ(form.view().statusOf.text, "Morv");
    EXPECT_EQ(form.view().eiText, "Datei 1 von %Number%");
}

TEST_F(StatusFormTest, BarValuesFromDateiAndVon) {
    struct Case {
        const char* datei;
        const char* von;
        int position;
        int maximum;
    };
    // A value that is no whole number, or a negative one, counts as 0; the
    // progress line still shows the text as it stands.
    const Case cases[] = {
        {"800", "720", 800, 720},  // target lowered during a recording: full bar
        {"abc", "720", 0, 720},   {"12x", "720", 0, 720}, {"5", "-5", 5, 0},
        {"-3", "720", 0, 720},    {"", "", 0, 0},         {"99999999999", "720", 0, 720},
        {"1.5", "1e3", 0, 0},     {"+7", "0720", 7, 720},
    };
    running({"Morv.exe"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.datei) + " / " + c.von);
        stats("Morv", "Datei", c.datei);
        stats("Morv", "von", c.von);
        for (int poll = 0; poll < 3; ++poll) EXPECT_NO_THROW(form.Timer1Timer());
        EXPECT_EQ(form.view().eiText, std::string("Datei ") + c.datei + " von " + c.von);
        EXPECT_EQ(form.view().barPosition, c.position);
        EXPECT_EQ(form.view().barMaximum, c.maximum);
    }
}

TEST_F(StatusFormTest, PlayFFollowsShowButtonAlsoAcrossARestartOfTheGrabber) {
    ini.writeBool(infoSection("Morv"), "ShowButton", true);
    running({"Morv.exe"});
    form.Timer1Timer();
    EXPECT_TRUE(form.view().playFVisible);

    running({});
    form.Timer1Timer();
    EXPECT_FALSE(form.view().playFVisible);

    running({"Morv.exe"});
    form.Timer1Timer();
    EXPECT_TRUE(form.view().playFVisible);

    ini.writeBool(infoSection("Morv"), "ShowButton", false);  // a fresh recording
    form.Timer1Timer();
    EXPECT_FALSE(form.view().playFVisible);
}

TEST_F(StatusFormTest, PlayDonePartsStartsTheFirstVlcFoundWithThePartsFolder) {
    running({"Morv.exe"});
    form.Timer1Timer();
    const std::string param = "\"" + (sandbox.path() / "EinzelteileMorv").string() + "\"";

    struct Case {
        std::vector<std::string> present;
        std::vector<std::string> started;
    };
    const Case cases[] = {
        {{firstVlc, secondVlc}, {firstVlc}},
        {{secondVlc}, {secondVlc}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        for (const std::string& vlc : {firstVlc, secondVlc})
            std::filesystem::remove(pathFromUtf8(vlc));
        for (const std::string& vlc : c.present) writeFile(pathFromUtf8(vlc), "");
        shell.calls.clear();
        form.PlayDonePartsClick();
        std::vector<std::string> started;
        for (const auto& call : shell.calls) {
            started.push_back(call.file);
            EXPECT_EQ(call.params, param);
            EXPECT_FALSE(call.waited);
            EXPECT_EQ(call.workDir, sandbox.path());
        }
        EXPECT_EQ(started, c.started);
    }

    // No channel chosen: the bare "Einzelteile" folder beside the executable.
    writeFile(pathFromUtf8(firstVlc), "");
    shell.calls.clear();
    running({});
    form.Timer1Timer();
    form.PlayDonePartsClick();
    form.PlayDonePartsClick();
    ASSERT_EQ(shell.calls.size(), 2u);  // every click starts again
    EXPECT_EQ(shell.calls[1].params, "\"" + (sandbox.path() / "Einzelteile").string() + "\"");
}

TEST_F(StatusFormTest, PlayFOpensTheChannelsMatroskaFile) {
    running({"Morv.exe"});
    form.Timer1Timer();
    form.PlayFClick();
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, "AusgabeMorv.mkv");
    EXPECT_EQ(shell.calls[0].workDir, sandbox.path());
    EXPECT_EQ(shell.calls[0].params, "");
    EXPECT_FALSE(shell.calls[0].waited);
}

TEST(GetFileSizeTest, SizeOfAFileZeroWhenNotAFile) {
    Sandbox sandbox;
    writeFile(sandbox / "a.ts", std::string(1234567, 'x'));
    std::filesystem::create_directory(sandbox / "dir");
    EXPECT_EQ(GetFileSize(sandbox / "a.ts"), 1234567);
    EXPECT_EQ(GetFileSize(sandbox / "missing.ts"), 0);
    EXPECT_EQ(GetFileSize(sandbox / "dir"), 0);
    EXPECT_EQ(GetFileSize(""), 0);
}

}  // namespace
}  // namespace tessaly
