#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/posix/posix_shell.h"
#include "relay/relay.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

// With the real shell: a grabber that runs is waited for and leaves no line;
// one killed by a signal is started again; one that is missing or cannot run
// gives the one line and status 1.
TEST(Relay, RealShellWaitsRestartsAndReportsAGrabberThatCannotRun) {
    const test::Sandbox install;
    const std::string folder = install.path().string() + "/";
    test::writeFile(install / "Morv.exe", "#!/bin/sh\necho \"$1 $2\" >> \"$PWD/ran.txt\"\n");
    // Killed the first time, as the out-of-memory killer would do it.
    test::writeFile(install / "Pell.exe",
                    "#!/bin/sh\necho \"$1 $2\" >> \"$PWD/ran.txt\"\n"
                    "[ -e killed ] && exit 1\n: > killed\nkill -9 $$\n");
    test::writeFile(install / "Hesk.exe", "kein Programm\n");
    for (const char* exe : {"Morv.exe", "Pell.exe", "Hesk.exe"}) {
        std::filesystem::permissions(install / exe, std::filesystem::perms(0755));
    }
    test::FakeEventPump pump;
    test::FakeClock clock;
    PosixShell shell(pump, clock);
    const struct {
        const char* tag;
        int status;
        std::string ran;
        std::string line;  // the first line's beginning
    } cases[] = {
        {"Morv", 0, "90 5\n", ""},
        {"Pell", 1, "90 5\n90 5\n",
         folder + "Pell.exe endete unerwartet (Status 137) und wird in 5 Sekunden neu gestartet"},
        {"Yorn", 1, "",
         "Exception: Das Aufnahmeprogramm \"" + folder +
             "Yorn.exe\" gibt es nicht; die geplante Aufnahme unterbleibt."},
        {"Hesk", 1, "", "Exception: " + folder + "Hesk.exe kann nicht gestartet werden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        std::filesystem::remove(install / "ran.txt");
        test::FakeMessageLog log;
        EXPECT_EQ(runRelay({c.tag, "90", "5"}, folder, {shell, clock, log}), c.status);
        EXPECT_EQ(test::readFile(install / "ran.txt"), c.ran);
        if (c.line.empty()) {
            EXPECT_TRUE(log.lines.empty());
        } else {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_TRUE(log.lines[0].starts_with(c.line)) << log.lines[0];
        }
    }
}

}  // namespace
}  // namespace tessaly
