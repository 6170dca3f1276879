#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"
#include "tools/schtasks/schtasks.h"

namespace tessaly::schtasks {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Sandbox;
using test::writeFile;

// 7 March 2015, 18:30, with the fields running from year to minute. The cases around it depend on
// this value: 18:29 on the same day is past, 18:30 is not.
const LocalMinute kNow{2015, 3, 7, 18, 30};

// Creates missing parent folders and replaces an existing file, so a test can swap in another
// script under the same path. The default content is a valid program that does nothing.
void makeExecutable(const fs::path& path, std::string_view content = "#!/bin/sh\n") {
    fs::create_directories(path.parent_path());
    writeFile(path, content);
    ::chmod(path.c_str(), 0755);
}

// An install folder with a blank in its name and the relay in it.
struct Install {
    // The body runs after all members are initialised, so folder is already set here, although it
    // is declared further down.
    Install() { makeExecutable(folder / "Forwick.exe"); }
    Sandbox sandbox;
    // Needs sandbox to be initialised first and so must stay below it.
    fs::path folder = sandbox / "Tessaly Suite";
    [[nodiscard]] std::string relay() const { return (folder / "Forwick.exe").string(); }
};

// The arguments /bin/sh makes of the planner's command line.
std::vector<std::string> command(const std::string& name, const std::string& date,
                                 const std::string& time, const std::string& tr) {
    // tr stays a single argument, blanks included; splitting it into program and arguments is left
    // to the parser.
    return {"/Create", "/SC", "EINMAL", "/TN", name, "/SD", date, "/ST", time, "/TR", tr};
}

TEST(Schtasks, AcceptsThePlannersCommand) {
    Install install;
    // The relay's path has a blank in it and is not quoted. Cutting at the first blank would give
    // ".../Tessaly" as the program, so the parser has to find the existing file ".../Tessaly
    // Suite/Forwick.exe" and take only the rest as arguments.
    const ParseResult r = parseCommandLine(
        command("Krimi am Abend", "07/03/2015", "20:15", install.relay() + " Morv 90 5"), kNow);
    ASSERT_TRUE(r.task) << r.error;
    EXPECT_EQ(r.task->name, "Krimi am Abend");
    EXPECT_EQ(r.task->start, (LocalMinute{2015, 3, 7, 20, 15}));
    EXPECT_EQ(r.task->program, install.folder / "Forwick.exe");
    EXPECT_EQ(r.task->arguments, (std::vector<std::string>{"Morv", "90", "5"}));
    // The working folder is not among the options; it comes from the folder of the program.
    EXPECT_EQ(r.task->workDir, install.folder);
}

// Also covers values without leading zeros. The day comes first: "1/4/2015" is 1 April, whereas
// read as 4 January it would lie before kNow and be refused.
TEST(Schtasks, OptionsInAnyOrderAndCase) {
    Install install;
    const ParseResult r =
        parseCommandLine({"/create", "/tr", install.relay() + " Hesk 30 -1", "/st", "8:05", "/sd",
                          "1/4/2015", "/tn", "x", "/sc", "einmal"},
                         kNow);
    ASSERT_TRUE(r.task) << r.error;
    EXPECT_EQ(r.task->start, (LocalMinute{2015, 4, 1, 8, 5}));
    EXPECT_EQ(r.task->arguments, (std::vector<std::string>{"Hesk", "30", "-1"}));
}

// The parameters are built before a test body runs and so before Install has made its folder. That
// is why the relay's path is left as a placeholder and filled in by the test.
struct BadCase {
    const char* label;
    std::vector<std::string> args;  // "<relay>" stands for the relay's path
    std::string error;
};

class SchtasksRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(SchtasksRefuses, WithItsMessage) {
    Install install;
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args) {
        if (const auto pos = a.find("<relay>"); pos != std::string::npos) {
            // 7 is the length of "<relay>". Only the first placeholder in an argument is replaced,
            // and no case uses more than one.
            a.replace(pos, 7, install.relay());
        }
    }
    const ParseResult r = parseCommandLine(args, kNow);
    EXPECT_FALSE(r.task);
    // The whole text is compared, so a case also settles which check speaks first when several
    // could object.
    EXPECT_EQ(r.error, GetParam().error);
}

const std::string kTr = "<relay> Morv 90 5";

// The dates are picked to single out one check each. 31/02/2015 would also lie before kNow, yet
// the calendar error must win. 29/02/2017 lies after kNow, so only the missing leap day can refuse
// it. "06/03/2015" at 23:59 has a later time of day than 18:30 but an earlier date, so the date
// has to be compared first. The line break in a task name matters because the name goes into a
// comment line of the job script, which a break would end.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchtasksRefuses,
    ::testing::Values(
        BadCase{"NoArguments",
                {},
                "Fehler: Ungültige Syntax. Aufruf: SCHTASKS /Create /SC EINMAL /TN Name "
                "/SD TT/MM/JJJJ /ST HH:MM /TR Befehl"},
        BadCase{"BadDate", command("x", "31/02/2015", "20:15", kTr),
                "Fehler: Ungültiges Datum \"31/02/2015\" für /SD (erwartet TT/MM/JJJJ)."},
        BadCase{"NotALeapYear", command("x", "29/02/2017", "20:15", kTr),
                "Fehler: Ungültiges Datum \"29/02/2017\" für /SD (erwartet TT/MM/JJJJ)."},
        BadCase{"ShortYear", command("x", "07/03/15", "20:15", kTr),
                "Fehler: Ungültiges Datum \"07/03/15\" für /SD (erwartet TT/MM/JJJJ)."},
        BadCase{"BadTime", command("x", "07/03/2015", "25:00", kTr),
                "Fehler: Ungültige Uhrzeit \"25:00\" für /ST (erwartet HH:MM)."},
        BadCase{"TimeWithoutColon", command("x", "07/03/2015", "2015", kTr),
                "Fehler: Ungültige Uhrzeit \"2015\" für /ST (erwartet HH:MM)."},
        BadCase{"PastMinute", command("x", "07/03/2015", "18:29", kTr),
                "Fehler: Die Startzeit liegt in der Vergangenheit."},
        BadCase{"PastDay", command("x", "06/03/2015", "23:59", kTr),
                "Fehler: Die Startzeit liegt in der Vergangenheit."},
        BadCase{"MissingTr",
                {"/Create", "/SC", "EINMAL", "/TN", "x", "/SD", "07/03/2015", "/ST", "20:15"},
                "Fehler: Die Option /TR fehlt."},
        BadCase{
            "TrWithoutValue",
            {"/Create", "/SC", "EINMAL", "/TN", "x", "/SD", "07/03/2015", "/ST", "20:15", "/TR"},
            "Fehler: Der Option /TR fehlt ein Wert."},
        BadCase{"WrongSchedule",
                {"/Create", "/SC", "TÄGLICH", "/TN", "x", "/SD", "07/03/2015", "/ST", "20:15",
                 "/TR", kTr},
                "Fehler: Ungültiger Zeitplantyp \"TÄGLICH\" für /SC; unterstützt wird nur "
                "EINMAL."},
        BadCase{"TwiceTheSameOption",
                {"/Create", "/SC", "EINMAL", "/TN", "x", "/TN", "y", "/SD", "07/03/2015", "/ST",
                 "20:15", "/TR", kTr},
                "Fehler: Die Option /TN ist mehrfach angegeben."},
        BadCase{"StrayWord",
                {"/Create", "/SC", "EINMAL", "/TN", "x", "y", "/SD", "07/03/2015", "/ST", "20:15",
                 "/TR", kTr},
                "Fehler: Unbekannte Option oder unerwartetes Argument \"y\"."},
        BadCase{"EmptyTaskName", command("", "07/03/2015", "20:15", kTr),
                "Fehler: Ungültiger Aufgabenname für /TN (leer oder mit Steuerzeichen)."},
        BadCase{"TaskNameWithLineBreak", command("a\nb", "07/03/2015", "20:15", kTr),
                "Fehler: Ungültiger Aufgabenname für /TN (leer oder mit Steuerzeichen)."},
        BadCase{"ProgramMissing",
                command("x", "07/03/2015", "20:15", "/nicht/da/Forwick.exe Morv 90 5"),
                "Fehler: Das Programm \"/nicht/da/Forwick.exe\" für /TR wurde nicht gefunden."},
        BadCase{"EmptyCommand", command("x", "07/03/2015", "20:15", "  "),
                "Fehler: Der Befehl für /TR ist leer."}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

// The lower bound is inclusive: 18:30 equals kNow and is accepted, while PastMinute above is one
// minute earlier. The command also shows that a program without arguments is enough.
TEST(Schtasks, TheCurrentMinuteIsNotPast) {
    Install install;
    EXPECT_TRUE(parseCommandLine(command("x", "07/03/2015", "18:30", install.relay()), kNow).task);
}

TEST(Schtasks, ProgramThatIsNotExecutableIsRefused) {
    Install install;
    // The file exists, so the refusal has to come from its missing x bit and not from the search
    // for the program.
    writeFile(install.folder / "Daten.txt", "x");
    const std::string program = (install.folder / "Daten.txt").string();
    const ParseResult r = parseCommandLine(command("x", "07/03/2015", "20:15", program), kNow);
    // Root may execute anything with an x bit only; the file has none.
    EXPECT_FALSE(r.task);
}

// Inside single quotes the shell expands nothing, so $, backquotes, double quotes and backslashes
// pass unchanged. Only the single quote needs work: it closes the quoted text, adds an escaped
// quote and opens it again, which turns it's into 'it'\''s'.
TEST(Schtasks, ShellQuoteSurvivesEveryCharacter) {
    EXPECT_EQ(shellQuote("a b"), "'a b'");
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuote("$(x)`y`\"\\"), "'$(x)`y`\"\\'");
}

// Compares the complete script, so the order of its lines counts too. The change of folder comes
// first and ends the job if it fails, so the program cannot start in the wrong place. The exports
// must precede exec, because exec replaces the shell and nothing after it would run.
TEST(Schtasks, JobScriptQuotesEveryValue) {
    const OneTimeTask task{.name = "Die 'Tage' $(rm -rf /)",
                           .start = {2015, 3, 7, 20, 15},
                           .program = "/opt/Tessaly Suite/Forwick.exe",
                           .arguments = {"Morv", "90", "5"},
                           .workDir = "/opt/Tessaly Suite",
                           .environment = {{"DISPLAY", ":0"}, {"XAUTHORITY", "/h/a'b $(x)"}}};
    EXPECT_EQ(jobScript(task),
              "# SCHTASKS-Aufgabe 'Die '\\''Tage'\\'' $(rm -rf /)'\n"
              "cd '/opt/Tessaly Suite' || exit 1\n"
              "export DISPLAY=':0'\n"
              "export XAUTHORITY='/h/a'\\''b $(x)'\n"
              "exec '/opt/Tessaly Suite/Forwick.exe' 'Morv' '90' '5'\n");
}

// Runs the job script with /bin/sh and records what the program received.
TEST(Schtasks, JobScriptRunsTheProgramInItsFolder) {
    Install install;
    // Replaces the empty relay with one that writes its folder, its arguments in brackets and
    // DISPLAY to a file beside itself. The script starts it by its full path, so $0 holds that
    // path. The first redirection truncates the file and the later ones append.
    makeExecutable(install.folder / "Forwick.exe",
                   "#!/bin/sh\npwd > \"$0.out\"\nfor a; do echo \"[$a]\"; done >> \"$0.out\"\n"
                   "echo \"<$DISPLAY>\" >> \"$0.out\"\n");
    // The parser groups the words in double quotes into one argument, 9 0, but expands no
    // variables, so $HOME must arrive as those five characters.
    ParseResult r = parseCommandLine(
        command("a'b", "07/03/2015", "20:15", install.relay() + " Morv \"9 0\" $HOME"), kNow);
    ASSERT_TRUE(r.task) << r.error;
    // A value with quotes, a command substitution and a line break must reach the program
    // unchanged; the break shows up before the closing > in the expected text.
    r.task->environment = {{"DISPLAY", "host:0 '$(id)'\n"}};
    const fs::path script = install.sandbox / "job.sh";
    writeFile(script, jobScript(*r.task));
    // Starting from / makes the recorded folder proof of the script's own cd.
    ASSERT_EQ(std::system(("cd / && /bin/sh '" + script.string() + "'").c_str()), 0);
    EXPECT_EQ(readFile(install.folder / "Forwick.exe.out"),
              install.folder.string() + "\n[Morv]\n[9 0]\n[$HOME]\n<host:0 '$(id)'\n>\n");
}

// Stands in for the queue: up and accepts choose the answers, the other members keep what was
// handed over. submit does not look at up, so a caller that skips running() would be caught by an
// entry in scripts. message is filled on success and on refusal alike.
class FakeScheduler : public JobScheduler {
public:
    bool up = true;
    bool accepts = true;
    std::vector<std::string> scripts;
    LocalMinute start;
    fs::path workDir;

    bool running() const override { return up; }
    bool submit(const LocalMinute& at, const std::string& script, const fs::path& dir,
                std::string& message) override {
        start = at;
        workDir = dir;
        scripts.push_back(script);
        message = accepts ? "at: job 7 at Sat Mar  7 20:15:00 2015" : "You do not have permission";
        return accepts;
    }
};

TEST(Schtasks, RunRegistersOrReports) {
    Install install;
    // Shared by the first three blocks, which differ only in what the scheduler answers. Each
    // block has its own scheduler and streams, so nothing carries over.
    const auto args = command("Krimi", "07/03/2015", "20:15", install.relay() + " Morv 90 5");
    {
        FakeScheduler scheduler;
        std::ostringstream out, err;
        EXPECT_EQ(runSchtasks(args, kNow, {{"DISPLAY", ":5"}}, scheduler, out, err), 0);
        EXPECT_EQ(out.str(),
                  "ERFOLGREICH: Die geplante Aufgabe \"Krimi\" wurde für den 07.03.2015 um 20:15 "
                  "Uhr erstellt (at: job 7 at Sat Mar  7 20:15:00 2015).\n");
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(scheduler.start, (LocalMinute{2015, 3, 7, 20, 15}));
        EXPECT_EQ(scheduler.workDir, install.folder);
        ASSERT_EQ(scheduler.scripts.size(), 1u);
        // The line breaks on both sides make sure that the export is a complete line of its own.
        EXPECT_NE(scheduler.scripts[0].find("\nexport DISPLAY=':5'\n"), std::string::npos);
    }
    {
        FakeScheduler scheduler;
        scheduler.up = false;
        std::ostringstream out, err;
        EXPECT_EQ(runSchtasks(args, kNow, {}, scheduler, out, err), 1);
        EXPECT_EQ(err.str(), "Fehler: Der Dienst atd läuft nicht.\n");
        // With the service down, the task must be reported as failed without being submitted.
        EXPECT_TRUE(scheduler.scripts.empty());
    }
    {
        FakeScheduler scheduler;
        scheduler.accepts = false;
        std::ostringstream out, err;
        EXPECT_EQ(runSchtasks(args, kNow, {}, scheduler, out, err), 1);
        // The scheduler's own words are passed on to the user, and the success line on the other
        // stream must not appear.
        EXPECT_EQ(err.str(),
                  "Fehler: Die Aufgabe konnte nicht bei at registriert werden: You do not have "
                  "permission\n");
        EXPECT_EQ(out.str(), "");
    }
    {
        FakeScheduler scheduler;
        std::ostringstream out, err;
        EXPECT_EQ(runSchtasks(command("x", "31/02/2015", "20:15", install.relay()), kNow, {},
                              scheduler, out, err),
                  1);
        // A command that does not parse never reaches the scheduler, even though this one is
        // running and would accept it.
        EXPECT_TRUE(scheduler.scripts.empty());
        EXPECT_NE(err.str().find("Ungültiges Datum"), std::string::npos);
    }
}

// Puts a folder first on PATH for the life of the object.
class ScopedPath {
public:
    explicit ScopedPath(const fs::path& first)
        : previous_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", (first.string() + ":" + previous_).c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", previous_.c_str(), 1); }

private:
    std::string previous_;
};

// A stand-in "at" records its arguments, folder and stdin, so the hand-over
// is checked without touching the system's queue.
TEST(AtScheduler, FeedsTheScriptOnStdinAndReadsTheJob) {
    Sandbox sandbox;
    makeExecutable(sandbox / "bin" / "at",
                   "#!/bin/sh\nd=$(dirname \"$0\")\necho \"$@\" > \"$d/args\"\npwd > \"$d/pwd\"\n"
                   "cat > \"$d/stdin\"\necho 'warning: commands will be executed using /bin/sh' "
                   ">&2\necho 'job 12 at Sat Mar  7 20:15:00 2015' >&2\n");
    // The scheduler is to run "at" in this folder, so it has to exist before submit.
    fs::create_directory(sandbox / "work");
    ScopedPath path(sandbox / "bin");
    AtScheduler at;
    std::string message;
    ASSERT_TRUE(at.submit({2015, 3, 7, 20, 5}, "exec 'x'\n", sandbox / "work", message));
    // The warning that comes before the job line on stderr is left out, and the job line gets "at:
    // " in front.
    EXPECT_EQ(message, "at: job 12 at Sat Mar  7 20:15:00 2015");
    // The time is written as year, month, day, hour and minute without separators, each padded
    // with zeros: 2015, 3, 7, 20, 5 becomes 201503072005.
    EXPECT_EQ(readFile(sandbox / "bin" / "args"), "-t 201503072005\n");
    EXPECT_EQ(readFile(sandbox / "bin" / "pwd"), (sandbox / "work").string() + "\n");
    EXPECT_EQ(readFile(sandbox / "bin" / "stdin"), "exec 'x'\n");

    // Reads stdin to the end before failing, so the script can still be handed over in full.
    makeExecutable(sandbox / "bin" / "at",
                   "#!/bin/sh\ncat >/dev/null\necho 'at: refusing to create job destined in the "
                   "past' >&2\nexit 1\n");
    EXPECT_FALSE(at.submit({2015, 3, 7, 20, 5}, "exec 'x'\n", sandbox / "work", message));
    // This line already begins with "at: " and must not get it twice. The text also has to replace
    // the one left in message by the first submit.
    EXPECT_EQ(message, "at: refusing to create job destined in the past");
}

}  // namespace
}  // namespace tessaly::schtasks
