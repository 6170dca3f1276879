#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "channels/all_channels.h"

namespace tessaly {
namespace {

// The build makes, for every channel of the profiles table, its program and
// the two scripts it runs, under the names the profile gives them.
TEST(Suite, EveryChannelHasItsProgramAndScripts) {
    const std::filesystem::path suite = TESSALY_SUITE_DIR;
    for (const ChannelProfile* p : kAllProfiles) {
        for (const std::string& name :
             {std::string(p->Tag) + ".exe", ClearScript(*p), std::string(p->MergeScript)}) {
            EXPECT_EQ(::access((suite / name).c_str(), X_OK), 0) << name;
        }
    }
}

}  // namespace
}  // namespace tessaly
