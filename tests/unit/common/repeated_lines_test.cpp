/*
 * Runs lines through a filter that writes a repeated line once and sums up its repeats in a later
 * line.
 */
#include "common/repeated_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tessaly {
namespace {

using namespace std::chrono_literals;

TEST(RepeatedLines, ALineRepeatedBackToBackIsWrittenOnceAndSummedUp) {
    test::FakeMessageLog log;
    test::FakeClock clock;
    {
        RepeatedLines lines(log, clock);
        for (const char* text : {"a", "a", "a", "b", "a", "a"}) {
            lines.append(text);
            clock.advance(60s);
        }
        // The clock stands at 21:36 here, but the summary names the last repeat, 21:35; the second
        // flush adds nothing.
        lines.flush();
        lines.flush();
        // A flush ends the run, so this "a" is written again; the destructor reports the one after
        // it.
        lines.append("a");
        lines.append("a");
    }
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "a", "Die Meldung davor kam noch 2-mal, zuletzt 2026-12-15 21:32:00.", "b", "a",
                  "Die Meldung davor kam noch einmal, zuletzt 2026-12-15 21:35:00.", "a",
                  "Die Meldung davor kam noch einmal, zuletzt 2026-12-15 21:36:00."}));
}

}  // namespace
}  // namespace tessaly
