// The recording's folder: parts and Stat.ini that cannot be written, and a
// second program of the channel in the same folder.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "common/error_text.h"
#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;
using test::writeFile;

TEST(FixedRun, PartThatCannotBeWrittenEndsTheLegWithAMessage) {
    // Each spoils the folder while segment 3 is served: part 3 or part 4 cannot be written.
    const struct {
        const char* name;
        std::function<void(Rig&)> spoil;
        const char* reason;
        const char* stored;
    } cases[] = {
        {"a file where the parts folder should be",
         [](Rig& rig) {
             fs::remove_all(rig.sb / "EinzelteileMorv");
             writeFile(rig.sb / "EinzelteileMorv", "");
         },
         "Der Ordner fehlt, oder an seiner Stelle liegt eine Datei.", "2"},
        {"an old part that cannot be removed",
         [](Rig& rig) { fs::create_directories(rig.part(4) / "x"); },
         "Die alte Datei \"0004.ts\" lässt sich nicht entfernen.", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.live = rig.first + 30;
        rig.servePlaylist();
        rig.onSegment = [&](int number) {
            if (number == rig.first + 3) c.spoil(rig);
        };
        try {
            rig.form->StartClick();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("In \"EinzelteileMorv/\" kann kein Teil gespeichert werden. ") +
                          c.reason);
        }
        EXPECT_EQ(rig.stats(kKeyDatei), c.stored);
        EXPECT_EQ(rig.state().T, 0);  // no pause that would retry for ever
    }
}

TEST(FixedRun, SameChannelRecordingElsewhereInTheFolderRefusesTheStart) {
    Rig rig;  // its program stands for the other one, with its part and its "von"
    rig.live = rig.first + 3;
    rig.servePlaylist();
    writeFile(rig.part(1), "the other program's part");
    const std::string stats = readFile(rig.sb / "Stat.ini");
    rig.lock.heldElsewhere = true;
    rig.startProgram();  // a second program of the channel in the same folder
    rig.form->StartClick();
    EXPECT_EQ(rig.box.shown,
              std::vector<std::string>{"Morv Tessaly nimmt in diesem Ordner schon auf. Ein zweiter "
                                       "Start würde die Teile dieser Aufnahme löschen; er "
                                       "unterbleibt."});
    EXPECT_TRUE(rig.shell.calls.empty());
    EXPECT_TRUE(rig.net.requested.empty());
    EXPECT_EQ(readFile(rig.part(1)), "the other program's part");

    // The refused program writes nothing: "von" stays the other recording's.
    rig.setMinutes("30");
    EXPECT_EQ(rig.stats(kKeyVon), "720");
    EXPECT_EQ(readFile(rig.sb / "Stat.ini"), stats);

    // Held while a resume point is pending, given up when the recording completes.
    rig.lock.heldElsewhere = false;
    rig.setMinutes("1");
    rig.form->StartClick();
    EXPECT_TRUE(rig.lock.held);
    rig.live = rig.first + 30;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_FALSE(rig.lock.held);
}

TEST(FixedRun, UnwritableProgressFileGivesTheWriteMessage) {
    Rig rig;
    fs::remove(rig.sb / "Stat.ini");
    fs::create_directory(rig.sb / "Stat.ini");  // cannot be replaced by a file
    try {
        rig.form->FormShow({});
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(standardErrorText(e.what()),
                  "In " + (rig.sb / "Stat.ini").string() + " kann nicht geschrieben werden.");
    }
}

}  // namespace
}  // namespace tessaly
