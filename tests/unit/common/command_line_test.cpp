#include "common/command_line.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(SplitWindowsArgs, SplitsLikeWindows) {
    using Args = std::vector<std::string>;
    const std::pair<const char*, Args> cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"90 5", {"90", "5"}},
        {"Morv 90 5 extra", {"Morv", "90", "5", "extra"}},
        {"  90\t\t5  ", {"90", "5"}},
        {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"x \"\"", {"x", ""}},
        {"\"open end", {"open end"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(splitWindowsArgs(text), expected) << text;
}

TEST(SplitWindowsArgs, ArgOrEmpty) {
    const std::vector<std::string> args{"90", "5"};
    EXPECT_EQ(argOrEmpty(args, 0), "90");
    EXPECT_EQ(argOrEmpty(args, 1), "5");
    EXPECT_EQ(argOrEmpty(args, 2), "");
    EXPECT_EQ(argOrEmpty({}, 0), "");
}

}  // namespace
}  // namespace tessaly
