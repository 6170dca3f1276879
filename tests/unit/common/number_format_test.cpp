/*
 * Checks the text formatGeneral gives for a double: up to 15 significant digits, no trailing
 * zeros, and an exponent for very small or large values. The decimal separator comes from
 * LC_NUMERIC, which belongs to the whole process, so each test sets it through a NumericLocale
 * that puts the old one back. Tests that need the German locale are skipped where it is not
 * installed.
 */
#include "common/number_format.h"

#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Sets LC_NUMERIC for the life of the object.
class NumericLocale {
public:
    // A null name only asks for the current locale. The answer is copied into a string before the
    // next call, because setlocale may overwrite the text it returned.
    explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        // On an unknown name setlocale returns null and changes nothing, so ok() must be asked
        // before relying on the locale.
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    // A copy would restore the old locale a second time, possibly in the middle of a test.
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    std::string previous_;
    bool ok_ = false;
};

// A macro, because GTEST_SKIP returns from the function it stands in and the guard has to live in
// the test's own scope.
#define USE_GERMAN_LOCALE(guard)        \
    NumericLocale guard("de_DE.UTF-8"); \
    if (!guard.ok()) GTEST_SKIP() << "de_DE.UTF-8 is not generated"

// 11.0 / 6 is 1.8333..., times 100 rounds to 183, which gives 1.83.
double roundTo2(double x) {
    return std::round(x * 100) / 100;
}

TEST(FormatGeneral, FileSizesInMegabytes) {
    USE_GERMAN_LOCALE(german);
    const std::pair<double, const char*> cases[] = {
        {0, "0"},       {1, "9,5367431640625E-7"},     {1000, "0,00095367431640625"},
        {1048576, "1"}, {1234567, "1,17737483978271"}, {1572864, "1,5"},
    };
    for (const auto& [bytes, shown] : cases) {
        EXPECT_EQ(formatGeneral(bytes / 1024 / 1024), shown) << bytes;
    }
}

TEST(FormatGeneral, NotationBoundaries) {
    USE_GERMAN_LOCALE(german);
    // Fixed notation starts at 0.0001: 105 bytes are 0.000100136 MB and stay fixed, 104 bytes are
    // 0.0000992 and get an exponent. At the upper end 15 whole digits still fit, and 1e15 is the
    // first to switch.
    const std::pair<double, const char*> cases[] = {
        {0.0001, "0,0001"},  // 105 bytes and up are fixed
        {105.0 / 1048576, "0,000100135803222656"},
        {104.0 / 1048576, "9,918212890625E-5"},
        {0.000999, "0,000999"},
        {0.00009, "9E-5"},
        {0.5, "0,5"},
        {10, "10"},
        {999999999999999.0, "999999999999999"},
        {100000000000000.0, "100000000000000"},
        {1e15, "1E15"},
        {123456789012345678.0, "1,23456789012346E17"},
        {1.5e-10, "1,5E-10"},
        {1e21, "1E21"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(formatGeneral(value), shown) << value;
}

TEST(FormatGeneral, RoundsTo15DigitsHalfUp) {
    USE_GERMAN_LOCALE(german);
    EXPECT_EQ(formatGeneral(0.1 + 0.2), "0,3");
    EXPECT_EQ(formatGeneral(1.0 / 3), "0,333333333333333");
    EXPECT_EQ(formatGeneral(2.0 / 3), "0,666666666666667");
    EXPECT_EQ(formatGeneral(0.9999999999999999), "1");
    // Rounding comes before the choice of notation: 15 digits turn this into 1e15, which then
    // takes the exponent form.
    EXPECT_EQ(formatGeneral(999999999999999.9), "1E15");
    // 1.25 is exact in binary, so this is a true tie; rounding to even would give 1,2.
    EXPECT_EQ(formatGeneral(1.25, 2), "1,3") << "a dropped 5 rounds up, not to even";
    EXPECT_EQ(formatGeneral(2.5, 1), "3");
    EXPECT_EQ(formatGeneral(-0.0), "0");
}

TEST(FormatGeneral, NegativeNumbers) {
    USE_GERMAN_LOCALE(german);
    EXPECT_EQ(formatGeneral(-1.5), "-1,5");
    EXPECT_EQ(formatGeneral(-0.000001), "-1E-6");
    EXPECT_EQ(formatGeneral(-120), "-120");
    EXPECT_EQ(formatGeneral(-(0.1 + 0.2)), "-0,3");
}

TEST(FormatGeneral, StoredMinutesLabel) {
    USE_GERMAN_LOCALE(german);
    EXPECT_EQ(formatGeneral(roundTo2(11.0 / 6)), "1,83");
    EXPECT_EQ(formatGeneral(roundTo2(1.0 / 6)), "0,17");
    EXPECT_EQ(formatGeneral(roundTo2(720.0 / 6)), "120");
    EXPECT_EQ(formatGeneral(roundTo2(5.0 / 15)), "0,33");
    EXPECT_EQ(formatGeneral(roundTo2(4.0 / 15)), "0,27");
}

TEST(FormatGeneral, SeparatorFollowsTheLocale) {
    {
        // A skip in this block leaves the whole test, so without the German locale the checks for
        // "C" do not run either.
        USE_GERMAN_LOCALE(german);
        EXPECT_EQ(localeDecimalSeparator(), ',');
    }
    NumericLocale c("C");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(localeDecimalSeparator(), '.');
    EXPECT_EQ(formatGeneral(1234567.0 / 1048576), "1.17737483978271");
    EXPECT_EQ(formatGeneral(1.0 / 1048576), "9.5367431640625E-7");
    EXPECT_EQ(formatGeneral(1234567.5), "1234567.5") << "no digit grouping";
}

}  // namespace
}  // namespace tessaly
