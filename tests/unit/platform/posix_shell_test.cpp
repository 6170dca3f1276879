/*
 * Runs PosixShell against real child processes. The tests write small sh scripts into a fresh
 * sandbox, start them through the shell and judge by the files the scripts leave, the returned
 * results and the process table under /proc. Calls that return at once are followed by polling
 * with a time limit, as the child runs on beside the test; calls that wait serve the fake window
 * meanwhile, and its message count tells how often. Zombies are counted for the whole test
 * process, so a child one test leaves uncollected can also fail later tests that expect none.
 */
#include "platform/posix/posix_shell.h"
#include "platform/shared/system_clock.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ports/install_dir.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::Sandbox;
using test::waitFor;

// Without the executable bit a script cannot be started directly, so tests passing false show that
// the shell hands the file to sh itself.
void writeScript(const fs::path& path, const std::string& body, bool executable) {
    test::writeFile(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
}

// Puts `dir` first on this process's PATH for the life of the object.
class ScopedPathPrefix {
public:
    explicit ScopedPathPrefix(const fs::path& dir) {
        if (const char* old = std::getenv("PATH")) previous_ = old;
        ::setenv("PATH", (dir.string() + ":" + previous_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~ScopedPathPrefix() {
        if (previous_) {
            ::setenv("PATH", previous_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    std::optional<std::string> previous_;
};

// Waits until a file's content ends in a newline, i.e. the script wrote it completely.
std::string awaitLine(const fs::path& path) {
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string text = readFile(path);
            return !text.empty() && text.back() == '\n';
        },
        5s))
        << path;
    return readFile(path);
}

// Children of this process that ended but were not waited for: state Z in /proc with this process
// as parent.
int zombieChildren() {
    int zombies = 0;
    const std::string self = std::to_string(::getpid());
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (comm) state ppid ...": comm may hold blanks, so parse after the last ")".
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // For "812 (a b) Z 700 1" this leaves " Z 700 1", so state is Z and ppid is 700.
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == self) ++zombies;
    }
    return zombies;
}

TEST(PosixShell, CmdFileRunsWithShInWorkDirWithWindowsArgs) {
    Sandbox box;
    const fs::path work = box / "work";
    fs::create_directory(work);
    // The rename makes out.txt appear complete, so the test may wait for its mere existence.
    // printf repeats its format for each argument, which makes empty arguments and blanks visible
    // between the bars.
    writeScript(work / "MergeMorv.cmd",
                "{ printf '%s|' \"$@\"; echo; pwd -P; } > out.tmp && mv out.tmp out.txt", false);
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    // Four arguments: a b, c, an empty one and de f, as quotes group blanks and vanish even in the
    // middle of a word.
    shell.open("MergeMorv.cmd", "\"a b\"  c \"\" d\"e f\"", work);
    ASSERT_TRUE(waitFor([&] { return fs::exists(work / "out.txt"); }, 5s));
    EXPECT_EQ(readFile(work / "out.txt"), "a b|c||de f|\n" + fs::canonical(work).string() + "\n");
}

// A child sees /dev/null as input, the install folder first on PATH, and none
// of the parent's other descriptors.
TEST(PosixShell, ExecutableRunsDirectlyWithCleanDescriptorsAndInstallDirOnPath) {
    Sandbox box;
    const int leaked = ::fcntl(STDERR_FILENO, F_DUPFD, 50);  // no close-on-exec
    ASSERT_GE(leaked, 50);
    writeScript(box / "tool",
                "{ echo \"$PATH\"; readlink /proc/$$/fd/0;"
                " if [ -e /proc/$$/fd/" +
                    std::to_string(leaked) + " ]; then echo leaked; else echo closed; fi; } > " +
                    (box / "out.txt").string(),
                true);
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    shell.open("tool", "", box.path());
    // Both possible last words, leaked and closed, end in d, so the wait ends in either case and
    // the comparison below tells which it was.
    ASSERT_TRUE(waitFor([&] { return readFile(box / "out.txt").ends_with("d\n"); }, 5s));
    ::close(leaked);
    std::istringstream out(readFile(box / "out.txt"));
    std::string path, input, descriptor;
    std::getline(out, path);
    std::getline(out, input);
    std::getline(out, descriptor);
    EXPECT_EQ(path, installDir().string() + ":" + std::getenv("PATH"));
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(descriptor, "closed");
}

TEST(PosixShell, BareNameLookup) {
    struct Case {
        const char* what;
        const char* name;
        bool inWorkDir;
        bool onPath;  // as "<name>" stripped of ".exe"
        const char* ran;
    };
    const Case cases[] = {
        {"working directory before PATH", "tool", true, true, "work"},
        {"PATH when not in the working directory", "tool", false, true, "path"},
        {".exe found nowhere runs the PATH program without it", "fakemux.exe", false, true, "path"},
        {".exe in the working directory runs as it is", "fakemux.exe", true, true, "work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::create_directory(box / "work");
        fs::create_directory(box / "bin");
        const std::string marker = (box / "ran.txt").string();
        std::string name = c.name;
        // The work copy keeps the full name, the one on PATH loses the ending: for fakemux.exe
        // with both set, work/fakemux.exe and bin/fakemux exist, and the marker tells which one
        // ran.
        if (c.inWorkDir) writeScript(box / "work" / name, "echo work > " + marker, true);
        if (name.ends_with(".exe")) name.resize(name.size() - 4);
        if (c.onPath) writeScript(box / "bin" / name, "echo path > " + marker, true);
        ScopedPathPrefix path(box / "bin");
        test::FakeEventPump pump;
        SystemClock clock;
        PosixShell shell(pump, clock);
        shell.open(c.name, "", box / "work");
        EXPECT_EQ(awaitLine(marker), std::string(c.ran) + "\n");
    }
}

TEST(PosixShell, NameWithSlashIsAPathBelowTheWorkDir) {
    Sandbox box;
    fs::create_directories(box / "work" / "sub");
    writeScript(box / "work" / "sub" / "run.cmd", "echo \"$1\" > " + (box / "ran.txt").string(),
                false);
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    shell.open("sub/run.cmd", "ok", box / "work");
    EXPECT_EQ(awaitLine(box / "ran.txt"), "ok\n");
}

TEST(PosixShell, DocumentOpensWithXdgOpen) {
    Sandbox box;
    fs::create_directory(box / "bin");
    // Takes the place of the desktop's opener and records its arguments. The test passes a bare
    // file name but expects the full path.
    writeScript(box / "bin" / "xdg-open", "echo \"$@\" > " + (box / "opened.txt").string(), true);
    test::writeFile(box / "AusgabeMorv.mkv", "matroska");
    ScopedPathPrefix path(box / "bin");
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    shell.open("AusgabeMorv.mkv", "", box.path());
    EXPECT_EQ(awaitLine(box / "opened.txt"), (box / "AusgabeMorv.mkv").string() + "\n");
}

TEST(PosixShell, OpenLeavesNoZombie) {
    Sandbox box;
    writeScript(box / "quick", "echo done > " + (box / "done.txt").string(), true);
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    for (int i = 0; i < 3; ++i) shell.open("quick", "", box.path());
    awaitLine(box / "done.txt");
    // No call on the shell follows the three starts, so the children must be collected without the
    // caller's help.
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; }, 5s));
}

// The child whose pid a script wrote to "pid.txt" in `box` still runs; it is
// ended and collected.
void expectLeftRunning(const Sandbox& box) {
    const pid_t child = std::stoi(awaitLine(box / "pid.txt"));
    // Signal 0 is not delivered; the call only tells whether the pid exists.
    EXPECT_EQ(::kill(child, 0), 0) << "the child is left running";
    ::kill(child, SIGTERM);
    // A pid still exists while its process is a zombie, so kill fails only after the child was
    // collected, not merely ended.
    EXPECT_TRUE(waitFor([&] { return ::kill(child, 0) != 0 && zombieChildren() == 0; }, 5s));
}

// A shell on a fresh folder, with a window that is never closed.
struct ShellRig {
    Sandbox box;
    test::FakeEventPump pump;
    SystemClock clock;
    // Declared last, as members are built in order and destroyed in reverse: the pump outlives the
    // shell that serves it.
    PosixShell shell{pump, clock};
};

TEST(PosixShell, OpenWatchedGivesTheExitStatusOfMkvmergeOnABrokenFile) {
    ShellRig rig;
    test::writeFile(rig.box / "AusgabeMorv.ts", "kein Transportstrom");
    // The sandbox holds no mkvmerge.exe, so the lookup falls back to mkvmerge on PATH and the test
    // needs it installed. It exits with 2 on errors, 1 on mere warnings.
    std::future<int> mkvmerge = rig.shell.openWatched(
        "mkvmerge.exe", "-o \"AusgabeMorv.mkv\" \"AusgabeMorv.ts\"", rig.box.path());
    // An invalid future means nothing was started; waiting on one is undefined, so this check must
    // come first.
    ASSERT_TRUE(mkvmerge.valid());
    ASSERT_EQ(mkvmerge.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(mkvmerge.get(), 2);

    EXPECT_FALSE(rig.shell.openWatched("fehlt.exe", "", rig.box.path()).valid());
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; }, 5s));
}

TEST(PosixShell, StartAndWaitNeedsTheFileInTheWorkingDirectory) {
    Sandbox box;
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    EXPECT_FALSE(shell.startAndWait("MergeMorv.cmd", "", box.path()));
    // Found on PATH, but not a file here: nothing is started, as the file check comes first.
    EXPECT_FALSE(shell.startAndWait("sh", "-c 'touch started'", box.path()));
    EXPECT_FALSE(fs::exists(box / "started"));
    EXPECT_EQ(pump.messages, 0);
}

TEST(PosixShell, StartAndWaitReturnsAfterTheChildEndedWhileServingTheWindow) {
    Sandbox box;
    // The sleep keeps the script running long enough for the wait to serve the window at least
    // twice.
    writeScript(box / "MergeMorv.cmd", "sleep 0.3; echo \"$1\" > AusgabeMorv.ts", false);
    test::FakeEventPump pump;
    SystemClock clock;
    PosixShell shell(pump, clock);
    EXPECT_TRUE(shell.startAndWait("MergeMorv.cmd", "joined", box.path()));
    EXPECT_EQ(readFile(box / "AusgabeMorv.ts"), "joined\n") << "the script ended before the return";
    EXPECT_GE(pump.messages, 2);
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; }, 5s));
}

TEST(PosixShell, StartAndWaitEndsWhenTheProgramCloses) {
    Sandbox box;
    // exec puts sleep in the place of sh under the same pid, so the number in pid.txt names the
    // process that is later checked and ended.
    writeScript(box / "slow.cmd", "echo $$ > pid.txt; exec sleep 30", false);
    test::FakeEventPump pump;
    pump.onProcessMessages = [&pump] { pump.closing = pump.messages >= 3; };
    SystemClock clock;
    PosixShell shell(pump, clock);
    // True tells that the child was started, not that it ended: the window closes at the third
    // message while sleep still runs.
    EXPECT_TRUE(shell.startAndWait("slow.cmd", "", box.path()));
    EXPECT_EQ(pump.messages, 3);

    expectLeftRunning(box);
}

TEST(PosixShell, RunAndWaitReportsStatusAndOutput) {
    ShellRig rig;
    writeScript(rig.box / "AP.cmd", "echo \"$1\"; echo Fehler: kaputt >&2; exit 3", false);
    const Shell::RunResult run =
        rig.shell.runAndWait("AP.cmd", "\"mit Blank\"", rig.box.path(), 5s);
    EXPECT_EQ(run.end, Shell::RunResult::End::Exited);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.output, "mit Blank\nFehler: kaputt\n");

    EXPECT_EQ(rig.shell.runAndWait("fehlt.cmd", "", rig.box.path(), 5s).end,
              Shell::RunResult::End::NotStarted);
    EXPECT_TRUE(waitFor([] { return zombieChildren() == 0; }, 5s));
}

TEST(PosixShell, RunAndWaitGivesUpAfterItsBoundAndLeavesTheChildRunning) {
    ShellRig rig;
    writeScript(rig.box / "AP.cmd", "echo $$ > pid.txt; exec sleep 30", false);
    const Shell::RunResult run = rig.shell.runAndWait("AP.cmd", "", rig.box.path(), 300ms);
    EXPECT_EQ(run.end, Shell::RunResult::End::TimedOut);
    // 300 ms and three messages: the wait serves the window about once every 100 ms.
    EXPECT_EQ(rig.pump.messages, 3);

    expectLeftRunning(rig.box);
}

}  // namespace
}  // namespace tessaly
