/*
 * Checks the process list against processes of known state: the test program itself, a kernel
 * thread and forked children. The children are steered step by step, so that a scan falls before
 * an exec, after it, or between the end of a process and its collection by waitpid. The fake clock
 * governs the age of remembered names, while the starts and ends happen in real time.
 */
#include "platform/posix/proc_process_list.h"

#include <algorithm>
#include <filesystem>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/process_exists.h"
#include "ports/install_dir.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(ProcProcessList, FindsThisProcessByItsExecutable) {
    const test::FakeClock clock;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> names = ProcProcessList(clock).executableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end());
    // The list gives full paths where it can, while processExists is asked with the file name
    // alone.
    EXPECT_TRUE(processExists(ProcProcessList(clock).executableNames(),
                              fs::path(self).filename().string()));
    EXPECT_FALSE(processExists(ProcProcessList(clock).executableNames(), "NoSuchProgram.exe"));
}

// One list scanning again and again, as the monitor does: a new process shows
// at the next scan, one that starts another program in its place soon after,
// one that ended at once.
TEST(ProcProcessList, RepeatedScansFollowStartsExecsAndEnds) {
    test::Sandbox box;
    // A copy, not a link: /proc names the real file, so a link would show up under its target.
    const fs::path standIn = box / "ExecTest.exe";
    fs::copy_file("/bin/sleep", standIn);
    test::FakeClock clock;
    const ProcProcessList processes(clock);
    (void)processes.executableNames();

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With its own write end open the child would never see the end of the pipe if the parent
        // died, and would stay in read.
        close(go[1]);
        char c;
        if (read(go[0], &c, 1) == 1) execl(standIn.c_str(), "ExecTest.exe", "30", nullptr);
        // _exit skips the exit handlers and buffers inherited from the test program.
        _exit(1);
    }
    close(go[0]);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const auto count = [&processes](const std::string& name) {
        const std::vector<std::string> names = processes.executableNames();
        return std::count(names.begin(), names.end(), name);
    };
    EXPECT_GE(count(self), 2) << "the forked child is listed at the next scan";
    (void)processes.executableNames();  // the child is known before its exec

    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    // Names are read again once they are two seconds old.
    EXPECT_TRUE(test::waitFor(
        [&] {
            clock.advance(std::chrono::seconds(2));
            return processExists(processes.executableNames(), "ExecTest.exe");
        },
        std::chrono::seconds(5)));
    kill(child, SIGKILL);
    // Only collection takes the pid out of /proc; the kill alone may not have worked yet at the
    // next scan.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(processExists(processes.executableNames(), "ExecTest.exe"));
}

// Kernel threads have no executable: they are listed under the name comm shows.
TEST(ProcProcessList, NamesProcessesWithoutExecutableByComm) {
    std::error_code ec;
    if (fs::exists("/proc/2/exe", ec) || !fs::exists("/proc/2/comm", ec)) {
        GTEST_SKIP() << "no kernel thread with pid 2 in this pid namespace";
    }
    const test::FakeClock clock;
    std::string comm = test::readFile("/proc/2/comm");
    comm.erase(comm.find('\n'));
    const std::vector<std::string> names = ProcProcessList(clock).executableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), comm), names.end()) << comm;
}

TEST(InstallDir, IsTheFolderOfTheRunningExecutable) {
    EXPECT_TRUE(fs::is_regular_file(installDir() / "platform_tests"));
}

}  // namespace
}  // namespace tessaly

TEST(ProcProcessList, EndedButUnreapedProcessDoesNotRun) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With no executable left, a zombie could be listed only by this name; its 14 characters
        // fit the 15 that comm holds.
        prctl(PR_SET_NAME, "ZombieTest.exe");
        _exit(0);
    }
    const tessaly::test::FakeClock clock;
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    ASSERT_TRUE(tessaly::test::waitFor(
        [&] { return tessaly::test::readFile(stat).find(") Z") != std::string::npos; },
        std::chrono::seconds(5)));
    EXPECT_FALSE(tessaly::processExists(tessaly::ProcProcessList(clock).executableNames(),
                                        "ZombieTest.exe"));
    // Collected last, as waitpid removes the entry the scan must meet.
    waitpid(child, nullptr, 0);
}
