// Several segments in flight record exactly as one download at a time.

#include "grabber/recording_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "channels/all_channels.h"
#include "channels/channel_profile.h"
#include "common/stat_ini.h"
#include "tests/support/recording_rig.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Rig = test::MainFormRig;
using test::readFile;

struct FetchAheadCase {
    const char* what;
    const ChannelProfile* profile;
    const char* minutes;  // the target
    // Sets the server up for leg `leg` (0, 1, ...); false: no further leg.
    std::function<bool(Rig& rig, int leg)> beforeLeg;
};

// What a recording shows the world: each part as it gets its name, with
// Stat.ini at that moment; after each leg the run state, the parts folder and
// Stat.ini.
std::vector<std::string> traceLegs(const FetchAheadCase& c, int parallel,
                                   std::size_t& mostInFlight) {
    Rig rig(*c.profile, parallel);
    rig.setMinutes(c.minutes);
    const fs::path parts =
        (rig.sb / PartsFolder(*c.profile, rig.facts.pathSeparator)).parent_path();
    std::vector<std::string> trace;
    rig.net.afterDownload = [&](const fs::path& target) {
        if (target.parent_path() == parts) {
            trace.push_back("named " + target.filename().string() + "\n" +
                            readFile(rig.sb / "Stat.ini"));
        }
    };
    for (int leg = 0; leg < 10 && c.beforeLeg(rig, leg); ++leg) {
        rig.servePlaylist();
        rig.form->StartClick();
        const RunState& s = rig.state();
        std::set<std::string> files;
        for (const auto& entry : fs::directory_iterator(parts)) {
            files.insert(entry.path().filename().string());
        }
        std::string names;
        for (const std::string& name : files) names += name + " ";
        trace.push_back("leg " + std::to_string(leg) + " C=" + s.C + " D=" + s.D +
                        " FileNum=" + std::to_string(s.FileNum) + " T=" + std::to_string(s.T) +
                        " CurrNum=" + std::to_string(s.CurrNum) + " folder=" + names + "\n" +
                        readFile(rig.sb / "Stat.ini"));
    }
    EXPECT_EQ(rig.state().FileNum, rig.state().CalFileNum);
    EXPECT_EQ(rig.info(kKeyShowButton), "1");
    EXPECT_EQ(rig.net.parallel, parallel);
    mostInFlight = rig.net.mostQueued;
    return trace;
}

// With several segments in flight the parts, their names, the order they get
// them in, Stat.ini and the pauses are exactly those of one download at a time.
TEST(FetchAhead, RecordsExactlyAsOneDownloadAtATime) {
    const FetchAheadCase cases[] = {
        {"live edge inside the segments in flight, pauses and resumptions", &kMorvProfile, "2",
         [](Rig& rig, int leg) {
             const int live[] = {3, 8, 30};
             if (leg >= 3) return false;
             rig.live = rig.first + live[leg];
             if (leg == 1) rig.windowStart = rig.first + 5;
             return true;
         }},
        {"a failure in the middle of the segments in flight", &kMorvProfile, "2",
         [](Rig& rig, int leg) {
             rig.live = rig.first + 30;
             if (leg == 0) rig.failOnce.insert(rig.first + 5);
             return leg < 2;
         }},
        {"legs of five with the live edge inside one", &kQuilProfile, "1",
         [](Rig& rig, int leg) {
             const int live[] = {7, 7, 30, 30};
             if (leg >= 4) return false;
             rig.live = rig.first + live[leg];
             return true;
         }},
    };
    for (const FetchAheadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t most = 0;
        const std::vector<std::string> serial = traceLegs(c, 1, most);
        EXPECT_EQ(most, 1u);
        for (int parallel : {4, 16}) {
            SCOPED_TRACE(parallel);
            EXPECT_EQ(traceLegs(c, parallel, most), serial);
            EXPECT_GT(most, 1u) << "segments were fetched ahead";
            EXPECT_LE(most, static_cast<std::size_t>(parallel));
        }
    }
}

}  // namespace
}  // namespace tessaly
