#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/file_replacement.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

// A replacement is a new file: it gets the permissions of the umask, as a
// file the program made anew would.
TEST(FileReplacement, NewFileHasTheUmaskPermissions) {
    const test::Sandbox box;
    const mode_t previous = ::umask(022);
    ASSERT_TRUE(replaceFileContent(box / "Stat.ini", "x"));
    ::umask(previous);
    struct stat info {};
    ASSERT_EQ(::stat((box / "Stat.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

}  // namespace
}  // namespace tessaly
