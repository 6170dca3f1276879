// A disk that fills up during a recording: what is said, what is kept, and
// that an unattended recording goes on by itself once space is free.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "channels/all_channels.h"
#include "common/stat_ini.h"
#include "grabber/recording_engine.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;

constexpr std::uintmax_t kPart = 188;  // each part of the rig is one packet
constexpr std::uintmax_t kMegabyte = 1024 * 1024;

TEST(FullDisk, UnattendedRecordingWaitsForSpaceAndGoesOnWithNothingLost) {
    const struct {
        const char* name;
        std::uintmax_t free;  // at the start
        // Spoils the folder when segment `number` is served.
        std::function<void(Rig&, int number)> spoil;
        const char* logged;  // the line that says why it waits
        const char* stored;  // Datei while it waits
        bool joined;         // the joined file is made while it waits
    } cases[] = {
        {"a part", 3 * kPart + 100, nullptr,
         "In \"EinzelteileMorv/\" kann kein Teil gespeichert werden. Auf dem Datenträger ist "
         "kein Platz mehr frei. Die Teile bis 0003 bleiben erhalten. Nach der Pause wird es "
         "erneut versucht.",
         "3", false},
        {"the join", kMegabyte, nullptr,
         "Auf dem Datenträger ist nicht genug Platz für \"AusgabeMorv.ts\" frei: nötig sind 2 MB, "
         "frei sind 0 MB. Die Teile der Aufnahme bleiben erhalten. Nach der Pause wird es erneut "
         "versucht.",
         "6", false},
        {"mkvmerge", kMegabyte + 12 * kPart, nullptr,
         "Auf dem Datenträger ist nicht genug Platz für \"AusgabeMorv.mkv\" frei: nötig sind 2 "
         "MB, frei sind 1 MB. Die Teile der Aufnahme bleiben erhalten. Nach der Pause wird es "
         "erneut versucht.",
         "6", true},
        // Stat.ini beside the parts cannot be rewritten once the disk is full.
        {"Stat.ini", std::uintmax_t{1} << 40,
         [](Rig& rig, int number) {
             if (number != rig.first + 5) return;
             rig.disk.free = kMegabyte / 2;  // room for the part, not for more
             fs::remove(rig.sb / "Stat.ini");
             fs::create_directory(rig.sb / "Stat.ini");
         },
         ". Auf dem Datenträger ist kein Platz mehr frei. Nach der Pause wird es erneut versucht.",
         "5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.live = rig.first + 100;
        rig.servePlaylist();
        rig.disk.free = c.free;
        if (c.spoil) rig.onSegment = [&](int number) { c.spoil(rig, number); };
        rig.form->FormShow({"1", "5"});

        EXPECT_TRUE(rig.box.shown.empty());
        ASSERT_EQ(rig.log.lines.size(), 1u);
        EXPECT_TRUE(rig.log.lines[0].ends_with(c.logged)) << rig.log.lines[0];
        EXPECT_EQ(rig.state().T, 900) << "it waits for space";
        EXPECT_EQ(fs::exists(rig.sb / "AusgabeMorv.ts"), c.joined);
        EXPECT_FALSE(fs::exists(rig.sb / "AusgabeMorv.mkv"));
        if (c.spoil) {
            fs::remove(rig.sb / "Stat.ini");  // the spoilt one; its keys are written again
        } else {
            EXPECT_EQ(rig.stats(kKeyDatei), c.stored);
        }

        rig.onSegment = nullptr;
        rig.disk.free = std::uintmax_t{1} << 40;
        rig.countDownTo(1);
        rig.form->Timer1Timer();
        EXPECT_EQ(rig.info(kKeyShowButton), "1");
        EXPECT_EQ(rig.stats(kKeyDatei), "6");
        for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
        EXPECT_EQ(rig.log.lines.size(), 1u);
    }
}

TEST(FullDisk, StartClickSaysSoAndTheNextStartGoesOnAfterTheLastPart) {
    Rig rig;
    rig.live = rig.first + 100;
    rig.servePlaylist();
    rig.setMinutes("1");
    rig.disk.free = 3 * kPart;
    try {
        rig.form->StartClick();
        FAIL() << "no error";
    } catch (const NoSpaceError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "In \"EinzelteileMorv/\" kann kein Teil gespeichert werden. Auf dem Datenträger "
                  "ist kein Platz mehr frei. Die Teile bis 0003 bleiben erhalten. Ein neuer Start "
                  "versucht es erneut, sobald wieder Platz frei ist.");
    }
    EXPECT_EQ(rig.stats(kKeyDatei), "3");
    EXPECT_LE(rig.state().T, 0) << "nobody is there to wait for";

    rig.disk.free = std::uintmax_t{1} << 40;
    rig.form->StartClick();
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    for (int n = 1; n <= 6; ++n) EXPECT_TRUE(rig.partHolds(n, rig.first + n)) << n;
}

}  // namespace
}  // namespace tessaly
