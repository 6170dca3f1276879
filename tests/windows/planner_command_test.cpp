// The planner's command as the real command interpreter runs it from "AP.cmd",
// in a folder with a blank and umlauts, with a stand-in for SCHTASKS that
// notes the arguments as a Windows program parses them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "channels/morv.h"
#include "common/utf8_path.h"
#include "grabber/plan_form.h"
#include "platform/shared/system_clock.h"
#include "platform/windows/win_shell.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

struct PlannerUnderCmd : ::testing::Test {
    PlannerUnderCmd() {
        fs::copy_file(fs::path(TESSALY_SCHTASKS_STANDIN), sandbox / "SCHTASKS.exe");
        form.FormCreate();
        form.view().cal = {2031, 3, 7};
        form.view().time = "20:15";
        form.view().minutes = "90";
    }
    // What SCHTASKS was given, one argument a line.
    std::string arguments() const { return test::readFile(sandbox / "schtasks-args.txt"); }

    test::Sandbox sandbox;
    test::FakeEventPump pump;
    SystemClock clock;
    WinShell shell{pump, clock};
    RecordingFolder folder{sandbox.path(), shell};
    test::FakeMessageBox box;
    std::string installFolder = utf8FromPath(sandbox.path()) + "\\";
    PlanForm form{kMorvProfile, installFolder, {folder, box, clock, kWindowsFacts}};
};

TEST_F(PlannerUnderCmd, TaskRunsTheRelayInAFolderWithBlanksAndUmlauts) {
    form.view().taskName = "Krimi \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f";  // äöüß
    form.Button1Click();
    EXPECT_TRUE(box.shown.empty()) << box.shown.front();
    EXPECT_EQ(arguments(),
              "/Create\n/SC\nEINMAL\n/TN\nKrimi \xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f\n/SD\n"
              "07/03/2031\n/ST\n20:15\n/TR\n\"" +
                  installFolder + "Forwick.exe\" Morv 90 5\n");
}

TEST_F(PlannerUnderCmd, SchedulersOwnErrorTextIsShown) {
    form.view().taskName = "Vergangenheit";
    form.Button1Click();
    EXPECT_EQ(box.shown, std::vector<std::string>{"FEHLER: Die Startzeit liegt in der "
                                                  "Vergangenheit. \xc3\x9c"
                                                  "berpr\xc3\xbc"
                                                  "fen!"});
}

TEST_F(PlannerUnderCmd, NameTheConsoleCodePageCannotHoldIsRefused) {
    form.view().taskName = "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87";  // Polish, not in code page 850
    form.Button1Click();
    EXPECT_EQ(box.shown, std::vector<std::string>{"Fehler!"});
    EXPECT_FALSE(fs::exists(sandbox / "AP.cmd"));
    EXPECT_FALSE(fs::exists(sandbox / "schtasks-args.txt"));
}

}  // namespace
}  // namespace tessaly
