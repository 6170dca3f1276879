/*
 * Checks how text is cut into lines at each of the three line endings, and how numbers, dates and
 * times are padded.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/local_time.h"
#include "common/text_lines.h"

namespace tessaly {
namespace {

TEST(SplitLines, CrLfAndCrlfEachEndALine) {
    using Lines = std::vector<std::string_view>;
    // "\n\r" is two line ends, so "a\n\rb" has an empty line in the middle, while an end at the
    // close of the text opens no further line.
    const struct {
        std::string_view text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\r\nb\r\r", {"a", "", "b", ""}},
        {"\n", {""}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

TEST(LocalTime, DigitsAndGermanDates) {
    EXPECT_EQ(twoDigits(0), "00");
    EXPECT_EQ(twoDigits(7), "07");
    EXPECT_EQ(twoDigits(31), "31");
    // Two is the least width, not a limit: longer numbers keep all their digits.
    EXPECT_EQ(twoDigits(2015), "2015");
    const LocalMinute m{2015, 3, 7, 8, 5};
    EXPECT_EQ(germanDate(m), "07.03.2015");
    EXPECT_EQ(clockTime(m), "08:05");
}

}  // namespace
}  // namespace tessaly
