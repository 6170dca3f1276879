#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_shell.h"
#include "relay/relay.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

// With the real shell: a grabber that runs leaves no line; one that is
// missing or cannot run gives the one line.
TEST(Relay, RealShellReportsAGrabberThatCannotRun) {
    const test::Sandbox install;
    const std::string folder = install.path().string() + "/";
    test::writeFile(install / "Morv.exe", "#!/bin/sh\necho \"$1 $2\" > \"$PWD/ran.txt\"\n");
    test::writeFile(install / "Hesk.exe", "kein Programm\n");
    for (const char* exe : {"Morv.exe", "Hesk.exe"}) {
        std::filesystem::permissions(install / exe, std::filesystem::perms(0755));
    }
    test::FakeEventPump pump;
    test::FakeClock clock;
    PosixShell shell(pump, clock);
    const struct {
        const char* tag;
        std::string line;  // its beginning; the system's reason follows
    } cases[] = {
        {"Morv", ""},
        {"Yorn", "Exception: Das Aufnahmeprogramm \"" + folder +
                     "Yorn.exe\" gibt es nicht; die geplante Aufnahme unterbleibt.\n"},
        {"Hesk", "EOSError: " + folder + "Hesk.exe kann nicht gestartet werden: "},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EXPECT_EQ(runRelay({c.tag, "90", "5"}, folder, shell, out), 0);
        const std::string line = out.str();
        if (c.line.empty()) {
            EXPECT_EQ(line, "") << c.tag;
        } else {
            EXPECT_TRUE(line.starts_with(c.line)) << line;
            EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        }
    }
    EXPECT_TRUE(test::waitFor([&] { return test::readFile(install / "ran.txt") == "90 5\n"; },
                              std::chrono::seconds(10)));
}

}  // namespace
}  // namespace tessaly
