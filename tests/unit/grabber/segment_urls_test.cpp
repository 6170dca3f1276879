/*
 * Checks the string arithmetic that steps a segment address to the next number, reads a start
 * number out of an address and moves an address base to another variant. Stepping cuts the address
 * at fixed character offsets, so a number that changes its length upsets the following step. Text
 * that yields no number must end in std::runtime_error.
 */
#include "grabber/segment_urls.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tessaly {
namespace {

std::string morvUrl(const std::string& number, const std::string& tail) {
    // The 57 filler characters and the 7 of "seg_hd_" put the number at offset 64, which the calls
    // below pass along with 9 digits.
    return std::string(57, 'p') + "seg_hd_" + number + tail;
}

TEST(StepSegmentUrl, RaisesTheNumberAtItsFixedPlace) {
    const std::string tail = "_av-p.ts?sd=10&rebase=on";
    EXPECT_EQ(stepSegmentUrl(morvUrl("123456789", tail), 64, 9, 29), morvUrl("123456790", tail));
    EXPECT_EQ(stepSegmentUrl(morvUrl("199999999", tail), 64, 9, 29), morvUrl("200000000", tail));
    // A tail beyond TailLength loses its excess at the first step.
    const std::string longTail = std::string(29, 't') + "XYZ";
    EXPECT_EQ(stepSegmentUrl(morvUrl("100000000", longTail), 64, 9, 29),
              morvUrl("100000001", std::string(29, 't')));
    // Hesk carries 30 tail characters.
    const std::string hesk = std::string(51, 'h') + "100000000" + std::string(31, 't');
    EXPECT_EQ(stepSegmentUrl(hesk, 51, 9, 30),
              std::string(51, 'h') + "100000001" + std::string(30, 't'));
}

TEST(StepSegmentUrl, LeadingZeroShiftsTheTailAndFailsOnTheNextStep) {
    // 012345678 comes back as the eight digits 12345679, so the tail moves one place left; the
    // next step still cuts nine characters, gets "12345679_" and throws.
    const std::string first = stepSegmentUrl(morvUrl("012345678", "_av.ts"), 64, 9, 29);
    EXPECT_EQ(first, morvUrl("12345679", "_av.ts"));
    EXPECT_THROW((void)stepSegmentUrl(first, 64, 9, 29), std::runtime_error);
}

TEST(StepSegmentUrl, NumberPieceThatIsNoNumberIsAnErrorNamingIt) {
    // The text has 15 characters, so offset 64 lies beyond its end; that too must surface as
    // std::runtime_error.
    try {
        (void)stepSegmentUrl("#EXTINF:10.000,", 64, 9, 29);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("#EXTINF:10.000,"), std::string::npos) << e.what();
    }
    EXPECT_THROW((void)stepSegmentUrl(morvUrl("12345a789", ""), 64, 9, 29), std::runtime_error);
}

TEST(ReadStartNumber, SixCharactersAfterTheLastLowerCaseM) {
    EXPECT_EQ(readStartNumber("http://h/quil/live/vesto_925Num123456.ts", 'm', 6), 123456);
    // The m of "media" must not win, and of seven digits the first six count.
    EXPECT_EQ(readStartNumber("http://h/media/vesto_925Num1234567.ts", 'm', 6), 123456);
    EXPECT_EQ(readStartNumber("654321.ts", 'm', 6), 654321);   // no marker: from the start
    for (const char* bad : {"http://h/vesto_925NUM123456.ts",  // a capital M is no marker
                            "http://h/vesto_925Num12345.ts",   // fewer digits reach the dot
                            "", "vesto.ts"}) {
        EXPECT_THROW((void)readStartNumber(bad, 'm', 6), std::runtime_error) << bad;
    }
}

TEST(VariantSegmentBase, FollowsTheChosenPlaylist) {
    EXPECT_EQ(variantSegmentBase("http://127.0.0.1:8470/quil/live/vesto_925Num", "vesto_150.m3u8"),
              "http://127.0.0.1:8470/quil/live/vesto_150Num");
    EXPECT_EQ(variantSegmentBase("http://h/a/vesto_925Num", "vesto_925.m3u8"),
              "http://h/a/vesto_925Num");
}

}  // namespace
}  // namespace tessaly
