// One channel recorded again and again in one folder: every finished
// recording is kept, and the monitor sees no old file as the new one's.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

}  // namespace
}  // namespace tessaly
