/*
 * Compares the parameters for turning a channel's .ts file into an .mkv with the exact expected
 * text.
 */
#include "grabber/merge_command.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "channels/all_channels.h"

namespace tessaly {
namespace {

TEST(MkvmergeParameters, ExactTextOf183Characters) {
    const std::string expected =
        "-o \"AusgabeMorv.mkv\"  \"--forced-track\" \"0:no\" \"--forced-track\" \"1:no\" \"-a\" "
        "\"1\" \"-d\" \"0\" \"-S\" \"-T\" \"--no-global-tags\" \"--no-chapters\" \"(\" "
        "\"AusgabeMorv.ts\" \")\" \"--track-order\" \"0:0,0:1\"";
    EXPECT_EQ(mkvmergeParameters(kMorvProfile), expected);
    // Each escaped quote counts as one character, and both spaces after the output name count as
    // well.
    EXPECT_EQ(expected.size(), 183u);
    EXPECT_NE(mkvmergeParameters(kQuilProfile).find("\"AusgabeQuil.ts\""), std::string::npos);
}

}  // namespace
}  // namespace tessaly
