/*
 * Runs processExists on hand-written lists, so no real process is needed. A query has to equal a
 * whole entry or the part behind its last slash, backslash or colon.
 */
#include "common/process_exists.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(ProcessExists, MatchesTheExecutableName) {
    struct Case {
        const char* what;
        std::vector<std::string> running;
        const char* query;
        bool expected;
    };
    // Case is ignored for a-z only: GRÜN.EXE misses Grün.exe because Ü and ü differ, while
    // GRüN.EXE finds it. A query without the extension finds nothing.
    const Case cases[] = {
        {"file part, a-z case ignored", {"/usr/bin/bash", "/opt/x/Status.exe"}, "status.EXE", true},
        {"backslash path", {"C:\\Tessalig\\Morv.exe"}, "MORV.EXE", true},
        {"colon", {"C:Morv.exe"}, "morv.exe", true},
        {"whole name", {"/opt/x/Status.exe"}, "/OPT/X/status.exe", true},
        {"case outside a-z matters", {"/opt/x/Grün.exe"}, "GRÜN.EXE", false},
        {"same non-ASCII letters match", {"/opt/x/Grün.exe"}, "GRüN.EXE", true},
        {"a prefix is no match", {"/opt/x/Status.exe"}, "Status", false},
        {"last entry counts too", {"a", "b", "/x/Forwick.exe"}, "forwick.exe", true},
        {"no entries", {}, "Status.exe", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(processExists(c.running, c.query), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tessaly
