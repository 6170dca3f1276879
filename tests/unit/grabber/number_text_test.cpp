/*
 * Checks the padding of part numbers, rounding to decimal places and the strict parsing of whole
 * numbers.
 */
#include "grabber/number_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tessaly {
namespace {

TEST(NumToFileName, PadsToFourDigits) {
    const struct {
        int number;
        const char* name;
    } cases[] = {{0, "0000"},   {7, "0007"},    {42, "0042"},    {99, "0099"},
                 {999, "0999"}, {1000, "1000"}, {12345, "12345"}};
    for (const auto& c : cases) EXPECT_EQ(NumToFileName(c.number), c.name) << c.number;
}

// 0.125 and 0.375 are exact in binary, so they are true ties: the first goes down to the even 2,
// the second up to the even 8.
TEST(RundeAufStelle, RoundsToPlacesHalfToEven) {
    const struct {
        double zahl;
        int stellen;
        double expected;
    } cases[] = {
        {1.0 / 6, 2, 0.17},  {120, 2, 120},    {11.0 / 6, 2, 1.83}, {5.0 / 15, 2, 0.33},
        {4.0 / 15, 2, 0.27}, {0.125, 2, 0.12}, {0.375, 2, 0.38},    {2.5, 0, 2},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RundeAufStelle(c.zahl, c.stellen), c.expected) << c.zahl;
    }
}

// The whole text has to be the number. A leading zero does not mean octal, and 2147483648, one
// above the largest 32-bit value, throws instead of wrapping.
TEST(ToInt32, AcceptsWholeNumbersOnly) {
    EXPECT_EQ(toInt32("045"), 45);
    EXPECT_EQ(toInt32("-1"), -1);
    EXPECT_EQ(toInt32("+7"), 7);
    EXPECT_EQ(toInt32("2147483647"), 2147483647);
    for (const char* bad :
         {"", "abc", "4 5", " 45", "45 ", "1.5", "2147483648", "-", "--1", "0x10"}) {
        EXPECT_THROW((void)toInt32(bad), std::runtime_error) << bad;
    }
}

// A Morv-shaped URL: 64 prefix characters, 9 digits, then the tail.
}  // namespace
}  // namespace tessaly
