#include "platform/linux/proc_process_list.h"

#include <algorithm>
#include <filesystem>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/process_exists.h"
#include "ports/install_dir.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(ProcProcessList, FindsThisProcessByItsExecutable) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> names = ProcProcessList().executableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end());
    EXPECT_TRUE(
        processExists(ProcProcessList().executableNames(), fs::path(self).filename().string()));
    EXPECT_FALSE(processExists(ProcProcessList().executableNames(), "NoSuchProgram.exe"));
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
        prctl(PR_SET_NAME, "ZombieTest.exe");
        _exit(0);
    }
    const std::string stat = "/proc/" + std::to_string(child) + "/stat";
    ASSERT_TRUE(tessaly::test::waitFor(
        [&] { return tessaly::test::readFile(stat).find(") Z") != std::string::npos; },
        std::chrono::seconds(5)));
    EXPECT_FALSE(
        tessaly::processExists(tessaly::ProcProcessList().executableNames(), "ZombieTest.exe"));
    waitpid(child, nullptr, 0);
}
