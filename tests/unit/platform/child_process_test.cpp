/*
 * Checks runChild and startChild against real child processes such as /bin/sh and cat. runChild
 * does the whole round in one call: it feeds the input, gathers the output and returns the status,
 * while startChild hands back a running child's pid or an errno value. A started child can be
 * looked at with childEnded and is reaped with waitForChild, so both successful starts here end in
 * that call.
 */
#include "platform/posix/child_process.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(RunChild, FeedsInputAndCollectsBothOutputsAndTheStatus) {
    const ChildRun run = runChild({"/bin/sh", "-c", "cat; echo fehlt >&2; exit 3"}, "Eingabe\n");
    EXPECT_EQ(run.error, 0);
    // cat returns only at the end of its input, so the input has to be closed before the second
    // line, written to stderr, can follow.
    EXPECT_EQ(run.output, "Eingabe\nfehlt\n");
    EXPECT_EQ(run.status, 3);
}

// A child that answers while it still reads: neither side may wait for the
// other, whatever the sizes.
TEST(RunChild, LargeInputAndOutputAtOnce) {
    const std::string input(3 * 1024 * 1024, 'x');
    const ChildRun run = runChild({"/bin/cat"}, input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.size(), input.size());
}

// A child that reads nothing: the input is dropped, the caller goes on.
TEST(RunChild, ChildThatReadsNothing) {
    const ChildRun run =
        runChild({"/bin/sh", "-c", "exec 0<&-; echo ok"}, std::string(1024 * 1024, 'x'));
    EXPECT_EQ(run.output, "ok\n");
    EXPECT_EQ(run.status, 0);
}

TEST(StartChild, ReportsWhyItDidNotStart) {
    const test::Sandbox box;
    // The file gets the execute bit but has neither a binary format nor a #! line, so exec refuses
    // it with ENOEXEC and not with a permission error.
    test::writeFile(box / "kein_programm", "nur Text\n");
    ::chmod((box / "kein_programm").c_str(), 0755);
    ChildOptions onPath;
    onPath.searchPath = true;
    const struct {
        std::vector<std::string> argv;
        ChildOptions options;
        int error;
    } cases[] = {
        {{(box / "fehlt").string()}, {}, ENOENT},
        {{"tessaly-gibt-es-nicht"}, onPath, ENOENT},
        {{(box / "kein_programm").string()}, {}, ENOEXEC},
        {{}, {}, ENOENT},
    };
    for (const auto& c : cases) {
        const StartedChild child = startChild(c.argv, c.options);
        EXPECT_FALSE(child);
        EXPECT_EQ(child.error, c.error) << (c.argv.empty() ? "" : c.argv[0]);
    }
    // On PATH a bare name is found.
    const StartedChild sh = startChild({"sh", "-c", "exit 5"}, onPath);
    ASSERT_TRUE(sh);
    EXPECT_EQ(waitForChild(sh.pid), 5);
}

TEST(StartChild, FolderEnvironmentStreamsAndGroup) {
    const test::Sandbox box;
    ChildOptions options;
    options.workDir = box.path();
    options.environment = std::vector<std::string>{"WERT=eins zwei"};
    options.stdinFromNull = true;
    options.stdoutFile = box / "out.txt";
    options.group = ChildOptions::Group::Own;
    const StartedChild child = startChild(
        {"/bin/sh", "-c", "pwd -P; echo \"$WERT\"; cat; echo \"[$HOME]\"; sleep 5"}, options);
    ASSERT_TRUE(child);
    // pwd -P prints the path with symbolic links resolved, so the expected one is made canonical
    // too. The empty brackets show that HOME is not inherited.
    const std::string expected =
        std::filesystem::canonical(box.path()).string() + "\neins zwei\n[]\n";
    EXPECT_TRUE(test::waitFor([&] { return test::readFile(box / "out.txt") == expected; },
                              std::chrono::seconds(10)))
        << test::readFile(box / "out.txt");
    EXPECT_EQ(::getpgid(child.pid), child.pid);
    EXPECT_FALSE(childEnded(child.pid).has_value());
    // The whole group, so that no sleep outlives the test holding its output.
    ::kill(-child.pid, SIGTERM);
    // A child ended by a signal is reported as 128 plus the signal number: SIGTERM is 15, so 143.
    EXPECT_EQ(waitForChild(child.pid), 128 + SIGTERM);
}

}  // namespace
}  // namespace tessaly
