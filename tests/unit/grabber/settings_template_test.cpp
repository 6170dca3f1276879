#include "grabber/settings_template.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "channels/all_channels.h"
#include "common/settings.h"
#include "grabber/channel_addresses.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

void expectSame(const StreamSettings& loaded, const StreamSettings& expected) {
    EXPECT_EQ(loaded.streamBase, expected.streamBase);
    EXPECT_EQ(loaded.segmentBase, expected.segmentBase);
    EXPECT_EQ(loaded.probeUrl, expected.probeUrl);
    EXPECT_EQ(loaded.parallelDownloads, kDefaultParallelDownloads);
    EXPECT_FALSE(loaded.pauseSeconds);
}

// As installed the file changes nothing; with each key line taken in, every
// channel reads the example server's addresses, so each line is a key the
// recorders read, in the section they read it from.
TEST(SettingsTemplate, CommentedItKeepsTheBuiltInAddressesAndEachKeyLineIsRead) {
    const std::string text = settingsTemplate();
    EXPECT_FALSE(std::regex_search(text, std::regex("[^\r]\n"))) << "lines end in CR LF";

    test::Sandbox installed;
    test::writeFile(installed / "Einstellungen.ini", text);
    test::Sandbox entered;
    test::writeFile(entered / "Einstellungen.ini",
                    std::regex_replace(text, std::regex("\n;([A-Za-z]+=)"), "\n$1"));
    for (const ChannelProfile* profile : kAllProfiles) {
        SCOPED_TRACE(std::string(profile->Tag));
        const StreamSettings builtIn = builtInAddresses(*profile);
        expectSame(loadStreamSettings(installed.path(), profile->Tag, builtIn), builtIn);
        expectSame(loadStreamSettings(entered.path(), profile->Tag, builtIn),
                   channelAddresses(*profile, "https://server.example/"));
    }
}

}  // namespace
}  // namespace tessaly
