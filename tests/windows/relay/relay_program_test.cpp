// Forwick.exe under Windows starts the recorder beside it with the minutes
// and resolution index, in the install folder (whose name has a blank and
// umlauts, see Sandbox).

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "common/utf8_path.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ForwickProgram, StartsTheRecorderBesideItInItsFolder) {
    test::Sandbox sandbox;
    fs::copy_file(fs::path(TESSALY_SUITE_DIR) / "Forwick.exe", sandbox / "Forwick.exe");
    fs::copy_file(fs::path(TESSALY_ARGS_RECORDER), sandbox / "Morv.exe");
    const fs::path elsewhere = sandbox / "anderswo";
    fs::create_directory(elsewhere);
    const test::ScopedCurrentDir cwd(elsewhere);

    const std::wstring command = L"\"" + (sandbox / "Forwick.exe").wstring() + L"\" Morv 90 2";
    EXPECT_EQ(_wsystem(command.c_str()), 0);
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(sandbox / "args.txt"); }, 20s));
    // The stand-in may still be writing when the file appears: three lines.
    std::string noted;
    ASSERT_TRUE(test::waitFor(
        [&] {
            noted = test::readFile(sandbox / "args.txt");
            return std::count(noted.begin(), noted.end(), '\n') == 3;
        },
        10s))
        << noted;
    EXPECT_TRUE(noted.starts_with("90\n2\n")) << noted;
    const std::string folder = noted.substr(5, noted.size() - 6);
    EXPECT_TRUE(fs::equivalent(pathFromUtf8(folder), sandbox.path())) << folder;
}

// A recorder that crashed is started again after the pause, by the same
// command line, and the restart is in the message file.
TEST(ForwickProgram, StartsACrashedRecorderAgain) {
    test::Sandbox sandbox;
    fs::copy_file(fs::path(TESSALY_SUITE_DIR) / "Forwick.exe", sandbox / "Forwick.exe");
    fs::copy_file(fs::path(TESSALY_ARGS_RECORDER), sandbox / "Morv.exe");
    test::writeFile(sandbox / "crash-once", "");

    const std::wstring command = L"\"" + (sandbox / "Forwick.exe").wstring() + L"\" Morv 90 2";
    EXPECT_EQ(_wsystem(command.c_str()), 0);
    // Two runs of three lines each, both with the same arguments.
    const std::string noted = test::readFile(sandbox / "args.txt");
    EXPECT_EQ(std::count(noted.begin(), noted.end(), '\n'), 6) << noted;
    EXPECT_TRUE(noted.starts_with("90\n2\n")) << noted;
    EXPECT_NE(noted.find("\n90\n2\n", 5), std::string::npos) << noted;
    const std::string log = test::readFile(sandbox / "Meldungen.txt");
    EXPECT_NE(log.find("Morv.exe endete unerwartet (Status -1073741819) und wird in 5 Sekunden "
                       "neu gestartet (Neustart 1 von 10)."),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace tessaly
