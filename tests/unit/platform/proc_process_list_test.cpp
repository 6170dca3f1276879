#include "platform/linux/proc_process_list.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/process_exists.h"
#include "platform/install_dir.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

TEST(ProcProcessList, FindsThisProcessByItsExecutable) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> names = ProcProcessList().executableNames();
    EXPECT_NE(std::find(names.begin(), names.end(), self), names.end());
    EXPECT_TRUE(processExists(ProcProcessList(), fs::path(self).filename().string()));
    EXPECT_FALSE(processExists(ProcProcessList(), "NoSuchProgram.exe"));
}

TEST(InstallDir, IsTheFolderOfTheRunningExecutable) {
    EXPECT_TRUE(fs::is_regular_file(installDir() / "platform_tests"));
}

}  // namespace
}  // namespace tessaly
