// The Windows shell, process list and install folder, with the real batch
// scripts of the suite run by the real cmd.

#include "platform/windows/win_shell.h"

#include <string>

#include <gtest/gtest.h>

#include "common/process_exists.h"
#include "platform/shared/system_clock.h"
#include "platform/windows/toolhelp_process_list.h"
#include "ports/install_dir.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WinShellTest : public ::testing::Test {
protected:
    // Copies a script of the suite into the sandbox, where the recorder runs it.
    void install(const fs::path& script) {
        fs::copy_file(fs::path(TESSALY_SUITE_DIR) / script, sandbox / script);
    }
    fs::path parts() const { return sandbox / "EinzelteileMorv"; }

    test::Sandbox sandbox;
    test::FakeEventPump pump;
    SystemClock clock;
    WinShell shell{pump, clock};
};

TEST_F(WinShellTest, MergeScriptJoinsThePartsInNumericOrder) {
    install("MergeMorv.cmd");
    fs::create_directory(parts());
    std::string expected;
    for (int n = 12; n >= 1; --n) {
        const std::string name = (n < 10 ? "000" : "00") + std::to_string(n) + ".ts";
        test::writeFile(parts() / name, "[" + std::to_string(n) + "]");
    }
    for (int n = 1; n <= 12; ++n) expected += "[" + std::to_string(n) + "]";

    ASSERT_TRUE(shell.startAndWait("MergeMorv.cmd", "", sandbox.path()));
    EXPECT_GT(pump.messages, 0);  // the window's events were handled meanwhile
    EXPECT_EQ(test::readFile(sandbox / "AusgabeMorv.ts"), expected);
    EXPECT_FALSE(fs::exists(sandbox / "AusgabeMorv.ts.tmp"));
}

TEST_F(WinShellTest, ClearScriptWithItsWideNameEmptiesOrCreatesTheFolder) {
    const fs::path clear = fs::path(L"Ordner l\u00f6schenMorv.cmd");
    install(clear);
    const std::string clearName = "Ordner l\xc3\xb6schenMorv.cmd";

    ASSERT_TRUE(shell.startAndWait(clearName, "", sandbox.path()));
    EXPECT_TRUE(fs::is_directory(parts()));

    test::writeFile(parts() / "0001.ts", "old");
    fs::create_directory(parts() / "sub");
    test::writeFile(parts() / "sub" / "x.ts", "old");
    ASSERT_TRUE(shell.startAndWait(clearName, "", sandbox.path()));
    EXPECT_TRUE(fs::is_empty(parts()));
}

TEST_F(WinShellTest, OpenStartsProgramsWithParametersAndWaitRefusesMissingFiles) {
    EXPECT_FALSE(
        shell.open("cmd.exe", "/c echo started> \"Ausgabe mit Blank.txt\"", sandbox.path()));
    EXPECT_EQ(shell.open("Fehlt.exe", "", sandbox.path()), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(sandbox / "Ausgabe mit Blank.txt"); }, 10s));
    EXPECT_FALSE(shell.startAndWait("MergeFehlt.cmd", "", sandbox.path()));
}

TEST_F(WinShellTest, FindsAProgramWhereItsInstallerPutItAndReportsOneFoundNowhere) {
    // A program that notes its arguments in its working folder stands in for mkvmerge.exe.
    const fs::path installed = sandbox / "Programme" / "MKVToolNix";
    fs::create_directories(installed);
    fs::copy_file(fs::path(TESSALY_SCHTASKS_STANDIN), installed / "mkvmerge.exe");
    const fs::path recording = sandbox / "Aufnahme";
    fs::create_directory(recording);

    EXPECT_FALSE(shell.openWatched("mkvmerge.exe", "-o a.mkv", recording).valid());
    WinShell withInstalled{pump, clock, {sandbox / "Fehlt", installed}};
    std::future<int> exit = withInstalled.openWatched("mkvmerge.exe", "-o a.mkv", recording);
    ASSERT_TRUE(exit.valid());
    EXPECT_EQ(exit.get(), 0);
    EXPECT_EQ(test::readFile(recording / "schtasks-args.txt"), "-o\na.mkv\n");
}

TEST(WindowsPlatform, ProcessListAndInstallFolderSeeThisProgram) {
    EXPECT_TRUE(processExists(ToolhelpProcessList().executableNames(), "platform_tests.exe"));
    EXPECT_FALSE(processExists(ToolhelpProcessList().executableNames(), "Morv.exe"));
    EXPECT_TRUE(fs::exists(installDir() / "platform_tests.exe"));
}

}  // namespace
}  // namespace tessaly
