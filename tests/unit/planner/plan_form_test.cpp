/*
 * Checks the planner from the typed fields to the scheduled task: the form validates its fields,
 * builds a SCHTASKS command, writes it to AP.cmd and has the shell run that file. The tests fill
 * the form's view, press Button1Click and then compare the memo, the file, the message box and the
 * recorded shell calls, which must agree with one another. A refusal has to stop the chain before
 * the file and the shell are touched. The rest covers the form's starting state, the order in
 * which the view is told of changes, and the colon added while a time is typed.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "channels/all_channels.h"
#include "grabber/plan_form.h"
#include "grabber/planner_command.h"
#include "ports/system_facts.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

using test::FakeClock;
using test::FakeMessageBox;
using test::FakeShell;
using test::readFile;
using test::Sandbox;

// taskRun spells this folder out again, so the two must change together. The closing slash belongs
// to it, because the program name is appended directly.
constexpr const char* kInstall = "/opt/tessaly/";

// The quoted /TR piece that runs the relay in kInstall with `args`.
std::string taskRun(const std::string& args) {
    // The quotes here are those of the /TR argument. With kPosixFacts the program path gets none
    // of its own, unlike the Windows command tested further down.
    return "\"/opt/tessaly/Forwick.exe " + args + "\"";
}

// A planner form on a channel, on a fresh folder, created as its window does
// on the fake clock's day, 15 December 2026.
struct PlanFixture {
    explicit PlanFixture(const ChannelProfile& profile)
        : form(profile, kInstall, {folder, box, clock, kPosixFacts}) {
        // FormCreate fills the calendar and the resolution box, so a test that sets view fields
        // must do so after this call.
        form.FormCreate();
    }

    // Members are built in this order whatever the initializer list says: the folder needs the
    // sandbox and the shell, and the form needs the folder, the box and the clock. Moving the form
    // up would hand it references to objects not yet constructed.
    Sandbox sandbox;
    FakeShell shell;
    FakeMessageBox box;
    FakeClock clock;
    RecordingFolder folder{sandbox.path(), shell};
    PlanForm form;
};

TEST(PlanCommand, TwoDigitNumber) {
    // Numbers below ten get a leading zero and two digits stay as they are; the /SD date is made
    // of such pieces, 7 March being 07/03.
    EXPECT_EQ(TwoDigitNumber(1), "01");
    EXPECT_EQ(TwoDigitNumber(9), "09");
    EXPECT_EQ(TwoDigitNumber(10), "10");
    EXPECT_EQ(TwoDigitNumber(31), "31");
}

// One row of the table: what is entered in the form, and either the exact command or a part of the
// refusal's reason.
struct CommandCase {
    const char* label;
    const ChannelProfile* profile;
    PlanDate date;
    const char* time;
    const char* taskName;
    const char* minutes;
    std::string expected;     // empty: refused with "Fehler!"
    const char* reason = "";  // of a refusal, a part of it
};

class PlanCommandCases : public ::testing::TestWithParam<CommandCase> {};

// Runs one row through the whole chain. The same body serves accepted and refused input, and an
// empty expected command selects the refusal branch.
TEST_P(PlanCommandCases, BuildsWritesAndRunsOrRefuses) {
    const CommandCase& c = GetParam();
    PlanFixture f(*c.profile);
    f.form.view().cal = c.date;
    f.form.view().time = c.time;
    f.form.view().taskName = c.taskName;
    f.form.view().minutes = c.minutes;
    // Text of an earlier plan stands in the memo, so a success passes only if the command replaces
    // it instead of being appended.
    f.form.view().memo1 = "alter Befehl";
    f.form.Button1Click();

    if (c.expected.empty()) {
        EXPECT_EQ(f.box.shown, std::vector<std::string>{"Fehler!"});
        // The reason is in the memo and in the box's logged cause.
        EXPECT_NE(f.form.view().memo1.find(c.reason), std::string::npos) << f.form.view().memo1;
        // The box itself says just "Fehler!"; the full reason travels beside it as the cause and
        // must be the very text of the memo.
        EXPECT_EQ(f.box.causes, std::vector<std::string>{f.form.view().memo1});
        // A refused plan must leave no batch file behind, since someone could start it later by
        // hand.
        EXPECT_FALSE(std::filesystem::exists(f.sandbox / "AP.cmd"));
        EXPECT_TRUE(f.shell.calls.empty());
        return;
    }
    EXPECT_TRUE(f.box.shown.empty());
    // The memo and the file are compared with the same string, so what the user reads is what the
    // shell runs.
    EXPECT_EQ(f.form.view().memo1, c.expected);
    EXPECT_EQ(readFile(f.sandbox / "AP.cmd"), c.expected);  // no line break, no BOM
    ASSERT_EQ(f.shell.calls.size(), 1u);
    EXPECT_EQ(f.shell.calls[0].file, "AP.cmd");
    // AP.cmd is passed as a bare name, so it is found only if the working directory is the
    // recording folder.
    EXPECT_EQ(f.shell.calls[0].workDir, f.sandbox.path());
    EXPECT_EQ(f.shell.calls[0].params, "");
    // The form has to wait for the end of the run; without that it would have no exit code or
    // output to report.
    EXPECT_TRUE(f.shell.calls[0].waited);
}

// The accepted rows mark the edges of what is allowed: an empty task name, a one-digit hour such
// as 8:05, and zero or negative minutes. The last number of each command is the index of the
// channel's preselected resolution, -1 for Hesk. The refused rows hold characters that could end
// or expand the quoted name, and times or minutes that are not plain numbers in range, such as
// 24:00, 23:60 or a lone minus.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanCommandCases,
    ::testing::Values(
        CommandCase{"MorvInitialSelection",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15",
                    "Krimi",
                    "90",
                    "SCHTASKS /Create /SC EINMAL /TN \"Krimi\" /SD 07/03/2015 /ST 20:15 /TR " +
                        taskRun("Morv 90 5")},
        CommandCase{"EmptyTaskName",
                    &kMorvProfile,
                    {2024, 12, 31},
                    "8:05",
                    "",
                    "15",
                    "SCHTASKS /Create /SC EINMAL /TN \"\" /SD 31/12/2024 /ST 8:05 /TR " +
                        taskRun("Morv 15 5")},
        CommandCase{"HeskUntouchedIsMinusOne",
                    &kHeskProfile,
                    {2015, 3, 7},
                    "20:15",
                    "Film",
                    "-30",
                    "SCHTASKS /Create /SC EINMAL /TN \"Film\" /SD 07/03/2015 /ST 20:15 /TR " +
                        taskRun("Hesk -30 -1")},
        CommandCase{
            "NameWithBlanksUmlautsAndQuote",
            &kQuilProfile,
            {2015, 3, 7},
            "0:00",
            "Die 'Tage' ä",
            "0",
            "SCHTASKS /Create /SC EINMAL /TN \"Die 'Tage' ä\" /SD 07/03/2015 /ST 0:00 /TR " +
                taskRun("Quil 0 3")},
        CommandCase{"NameWithDoubleQuote",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15",
                    "a\"b",
                    "90",
                    "",
                    "Das Zeichen „\"“ ist im Namen der Aufgabe nicht erlaubt."},
        CommandCase{
            "NameWithDollar", &kMorvProfile, {2015, 3, 7}, "20:15", "$(reboot)", "90", "", "„$“"},
        CommandCase{
            "NameWithBacktick", &kMorvProfile, {2015, 3, 7}, "20:15", "`id`", "90", "", "„`“"},
        CommandCase{
            "NameWithBackslash", &kMorvProfile, {2015, 3, 7}, "20:15", "a\\", "90", "", "„\\“"},
        CommandCase{"NameWithLineBreak",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15",
                    "a\nrm x",
                    "90",
                    "",
                    "Zeilenumbruch"},
        CommandCase{
            "NameWithTab", &kMorvProfile, {2015, 3, 7}, "20:15", "a\tb", "90", "", "Steuerzeichen"},
        CommandCase{"TimeEmpty",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "",
                    "x",
                    "90",
                    "",
                    "Bitte eine Uhrzeit im Format HH:MM eingeben"},
        CommandCase{"TimeWithCommand",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15; rm",
                    "x",
                    "90",
                    "",
                    "„20:15; rm“ ist keine Uhrzeit"},
        CommandCase{
            "TimeWithBlank", &kMorvProfile, {2015, 3, 7}, "20 15", "x", "90", "", "„20 15“"},
        CommandCase{
            "TimeWithTwoColons", &kMorvProfile, {2015, 3, 7}, "13::00", "x", "90", "", "„13::00“"},
        CommandCase{
            "TimeWithoutColon", &kMorvProfile, {2015, 3, 7}, "2015", "x", "90", "", "„2015“"},
        CommandCase{
            "HourPastTheDay", &kMorvProfile, {2015, 3, 7}, "24:00", "x", "90", "", "„24:00“"},
        CommandCase{
            "MinutePastTheHour", &kMorvProfile, {2015, 3, 7}, "23:60", "x", "90", "", "„23:60“"},
        CommandCase{"MinutesNotANumber",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15",
                    "x",
                    "9a0",
                    "",
                    "„9a0“ ist keine ganze Zahl von Minuten."},
        CommandCase{"MinutesEmpty",
                    &kMorvProfile,
                    {2015, 3, 7},
                    "20:15",
                    "x",
                    "",
                    "",
                    "Bitte die Anzahl aufgenommener Minuten eingeben."},
        CommandCase{"MinutesOnlyMinus", &kMorvProfile, {2015, 3, 7}, "20:15", "x", "-", "", "„-“"},
        CommandCase{
            "MinutesWithBlank", &kMorvProfile, {2015, 3, 7}, "20:15", "x", "9 0", "", "„9 0“"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) {
        // The label becomes part of the test's name, so GoogleTest needs it to be unique and free
        // of blanks and punctuation.
        return std::string(info.param.label);
    });

// Asks planFieldsProblem directly, without a form, so that the same folder can be judged by the
// rules of both systems.
TEST(PlanCommand, InstallFolderThatShellWouldExpandIsRefused) {
    PlanCommandFields fields{.taskName = "x",
                             .time = "20:15",
                             .installFolder = "/opt/$HOME/",
                             .tag = "Morv",
                             .minutes = "90"};
    // An empty answer means that no problem was found. The fields are captured by reference, so
    // each call judges the folder assigned just before it.
    const auto safe = [&fields](const SystemFacts& facts) {
        return planFieldsProblem(fields, facts).empty();
    };
    for (const SystemFacts* facts : {&kPosixFacts, &kWindowsFacts}) {
        SCOPED_TRACE(facts->pathSeparator);
        // Set again on every pass, because the previous system's checks have left another folder
        // in the fields.
        fields.installFolder = "/opt/$HOME/";
        EXPECT_FALSE(safe(*facts));
        fields.installFolder = "/opt/%PATH%/";  // a batch file expands it
        EXPECT_FALSE(safe(*facts));
        // A blank alone is no reason to refuse the folder on either system.
        fields.installFolder = "/opt/mit Leerzeichen/";
        EXPECT_TRUE(safe(*facts));
        // The system's own separator is plain text in it; what the command
        // interpreter sees outside quotes ("&" on Windows) is refused.
        const std::string separator(1, facts->pathSeparator);
        const std::string folder = separator + "Programme" + separator + "Tessaly" + separator;
        fields.installFolder = folder;
        EXPECT_TRUE(safe(*facts));
        // The characters come from the system's own facts, so one added to that list is tested
        // here without a change to the loop.
        for (const char active : facts->activeOutsideQuotes) {
            const std::string tomAndJerry = separator + "Tom " + active + " Jerry" + separator;
            fields.installFolder = tomAndJerry;
            EXPECT_FALSE(safe(*facts)) << active;
        }
    }
    // The same folder gets two verdicts: the ampersand is plain text to sh within the quotes,
    // while Windows refuses it and the message names both the character and the folder.
    fields.installFolder = "/Tom & Jerry/";
    EXPECT_TRUE(safe(kPosixFacts));  // inside the sh command's quotes
    EXPECT_EQ(planFieldsProblem(fields, kWindowsFacts),
              "Das Zeichen „&“ im Programmordner „/Tom & Jerry/“ kann der geplante Befehl nicht "
              "tragen. Bitte die Programme in einen anderen Ordner installieren.");
}

TEST(PlanCommand, WindowsQuotesTheRelayPathInsideTheTaskCommand) {
    // SCHTASKS would take the program up to the blank of the folder.
    const PlanCommandFields fields{.taskName = "Krimi",
                                   .day = 7,
                                   .month = 3,
                                   .year = 2015,
                                   .time = "20:15",
                                   .installFolder = "C:\\Tessaly Ordner\\",
                                   .tag = "Morv",
                                   .minutes = "90",
                                   .resIndex = 5};
    // The path gets quotes of its own, escaped with backslashes inside the /TR argument. The
    // Windows command interpreter does not know that escape, so to it the inner quote ends the
    // outer one and the path lies outside quotes, which is why an active character in the folder
    // is refused.
    EXPECT_EQ(buildPlanCommand(fields, kWindowsFacts),
              "SCHTASKS /Create /SC EINMAL /TN \"Krimi\" /SD 07/03/2015 /ST 20:15 /TR "
              "\"\\\"C:\\Tessaly Ordner\\Forwick.exe\\\" Morv 90 5\"");
    EXPECT_TRUE(planFieldsProblem(fields, kWindowsFacts).empty());
}

// The index goes out as the last argument of the relay's command, so the tests read it from the
// end of the memo, just before the closing quote.
TEST(PlanForm, ResolutionIndexFollowsTheBox) {
    PlanFixture f(kMorvProfile);
    f.form.view().time = "20:15";
    f.form.view().minutes = "45";
    f.form.view().res.select(3);
    f.form.Button1Click();
    EXPECT_TRUE(f.form.view().memo1.ends_with("Morv 45 3\""));

    // Text that matches no entry takes the selection away, and the plan is still made, with -1 as
    // its index.
    f.form.view().res.type("Etwas Eigenes");
    EXPECT_EQ(f.form.view().res.index, -1);
    f.form.Button1Click();
    EXPECT_TRUE(f.form.view().memo1.ends_with("Morv 45 -1\""));

    // Typing the exact text of an entry selects it again, so typing and picking from the list give
    // the same index.
    f.form.view().res.type("640x360");
    EXPECT_EQ(f.form.view().res.index, 3);
}

// Index and text are checked apart because they can disagree: Hesk and Yorn start with a text in
// the box but index -1, and an untouched plan passes on that -1.
TEST(PlanForm, InitialStatePerChannel) {
    struct Case {
        const ChannelProfile* profile;
        int index;
        const char* text;
    };
    for (const Case& c :
         {Case{&kMorvProfile, 5, "960x540 (größere Qualität)"},
          Case{&kHeskProfile, -1, "852x480 (größere Qualität)"}, Case{&kYornProfile, -1, "960x540"},
          Case{&kTobuProfile, 4, "960x540"}, Case{&kPellProfile, 4, "960x540"},
          Case{&kQuilProfile, 3, "640x360 (größere Qualität)"}}) {
        // A new fixture per channel, so that no selection carries over from the channel before.
        PlanFixture f(*c.profile);
        SCOPED_TRACE(std::string(c.profile->Tag));
        EXPECT_EQ(f.form.view().res.index, c.index);
        EXPECT_EQ(f.form.view().res.text, c.text);
        EXPECT_EQ(f.form.view().res.items.size(), c.profile->Resolutions.size());
        // The date comes from the fake clock, not from the machine's, which keeps the expected
        // value fixed.
        EXPECT_EQ(f.form.view().cal, (PlanDate{2026, 12, 15}));
        EXPECT_EQ(f.form.view().time, "");
        EXPECT_EQ(f.form.view().memo1, "");
    }
}

TEST(PlanForm, TheCalendarStartsOnTheClocksDay) {
    PlanFixture f(kMorvProfile);
    f.clock.advance(std::chrono::hours(3));  // 00:30 the next day
    // The fixture has already created the form on the 15th; creating it again must read the clock
    // anew instead of keeping the first date.
    f.form.FormCreate();
    EXPECT_EQ(f.form.view().cal, (PlanDate{2026, 12, 16}));
}

// The window shows the cleared or new command before a box opens over it and
// while the command runs.
TEST(PlanForm, ViewIsToldBeforeABoxShowsAndBeforeTheCommandRuns) {
    PlanFixture f(kMorvProfile);
    // Both hooks write into this one list, so it shows the order of events across the view and the
    // shell.
    std::vector<std::string> events;
    f.form.onViewChanged = [&] {
        // Each entry records the memo at that moment and how many boxes had been shown, so a
        // notice that came after the box would read "after 1 boxes".
        events.push_back("view " + f.form.view().memo1 + " after " +
                         std::to_string(f.box.shown.size()) + " boxes");
    };
    f.shell.onRunAndWait = [&](const std::string&) {
        events.push_back("run");
        // Exit code 1 with some output makes the run fail, which is what brings up a box after the
        // command.
        return Shell::RunResult{Shell::RunResult::End::Exited, 1, "kaputt"};
    };
    f.form.view().time = "20:15";
    f.form.view().minutes = "90";
    f.form.Button1Click();
    const std::string told = "view " + f.form.view().memo1 + " after 0 boxes";
    // The view is told once before the run and once after it, both times with the command in the
    // memo and no box yet. A failed run adds nothing to the memo, so the same text fits both
    // entries.
    EXPECT_EQ(events, (std::vector<std::string>{told, "run", told}));
    EXPECT_EQ(f.box.shown, std::vector<std::string>{"kaputt"});

    events.clear();
    // The count of boxes is part of each entry, so the earlier box has to go for the next one to
    // start from zero.
    f.box.shown.clear();
    f.form.view().taskName = "$(id)";
    f.form.Button1Click();
    // A refused name causes a single notice, with the reason already in the memo, and no run.
    EXPECT_EQ(events, std::vector<std::string>{"view " + f.form.view().memo1 + " after 0 boxes"});
    EXPECT_EQ(f.box.shown, std::vector<std::string>{"Fehler!"});
}

TEST(PlanForm, SecondCreateReplacesTheFileAndRunsAgain) {
    PlanFixture f(kMorvProfile);
    f.form.view().time = "20:15";
    // The first command is longer than the second on purpose: if the file were overwritten without
    // being shortened, the end of the old command would remain and differ from the memo.
    f.form.view().taskName = "Erste Aufgabe mit langem Namen";
    f.form.view().minutes = "90";
    f.form.Button1Click();
    f.form.view().taskName = "Zweite";
    f.form.view().minutes = "5";
    f.form.Button1Click();
    EXPECT_EQ(readFile(f.sandbox / "AP.cmd"), f.form.view().memo1);
    EXPECT_NE(f.form.view().memo1.find("/TN \"Zweite\""), std::string::npos);
    EXPECT_EQ(f.shell.calls.size(), 2u);
    EXPECT_TRUE(f.box.shown.empty());
    // Only AP.cmd is left in the folder, no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.sandbox.path()),
                            std::filesystem::directory_iterator{}),
              1);
}

// Each row pairs the way a run ended with the boxes it must cause. Exit code 0 shows nothing, even
// with output. Another code shows the output without its surrounding line breaks, or the code
// itself when the output is blank: " \n" with code 2 gives the text with "Fehlercode 2". A run
// that timed out does not show its partial output "halb", and one ended by closing stays silent.
TEST(PlanForm, FailedRunShowsWhatItPrintedOrWhyThereIsNoAnswer) {
    using End = Shell::RunResult::End;
    struct Case {
        Shell::RunResult run;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {{End::Exited, 0, "ERFOLGREICH: Die geplante Aufgabe wurde erstellt.\n"}, {}},
        {{End::Exited, 1, "\nFehler: Die Startzeit liegt in der Vergangenheit.\r\n"},
         {"Fehler: Die Startzeit liegt in der Vergangenheit."}},
        {{End::Exited, 127, "AP.cmd: 1: SCHTASKS: not found\n"},
         {"AP.cmd: 1: SCHTASKS: not found"}},
        {{End::Exited, 2, " \n"}, {"Die Aufgabe konnte nicht geplant werden (Fehlercode 2)."}},
        {{End::NotStarted, 0, ""}, {"\"AP.cmd\" konnte nicht gestartet werden."}},
        {{End::TimedOut, 0, "halb"},
         {"\"AP.cmd\" hat nach 30 Sekunden nicht geendet. Bitte prüfen, ob die Aufgabe "
          "geplant wurde."}},
        {{End::Closing, 0, ""}, {}},
    };
    for (const Case& c : cases) {
        PlanFixture f(kMorvProfile);
        f.shell.onRunAndWait = [&](const std::string&) { return c.run; };
        f.form.view().time = "20:15";
        f.form.view().minutes = "90";
        f.form.Button1Click();
        EXPECT_EQ(f.box.shown, c.shown) << c.run.output;
        // The command runs once whatever the result; a failure must not trigger a second attempt.
        ASSERT_EQ(f.shell.calls.size(), 1u);
        EXPECT_TRUE(f.shell.calls[0].waited);
    }
}

// The scheduler's success line goes under the command; AP.cmd holds only the command.
TEST(PlanForm, SuccessShowsTheSchedulersAnswerUnderTheCommand) {
    PlanFixture f(kMorvProfile);
    f.shell.onRunAndWait = [](const std::string&) {
        return Shell::RunResult{Shell::RunResult::End::Exited, 0,
                                "\r\nERFOLGREICH: Die geplante Aufgabe \"x\" wurde erstellt.\r\n"};
    };
    f.form.view().time = "20:15";
    f.form.view().taskName = "x";
    f.form.view().minutes = "90";
    f.form.Button1Click();
    // Taken from the file, not the memo: if the answer had slipped into AP.cmd, the comparison
    // below would find it once too often.
    const std::string command = readFile(f.sandbox / "AP.cmd");
    // The line breaks around the answer are removed and one is put between it and the command; the
    // quotes inside the answer stay.
    EXPECT_EQ(f.form.view().memo1,
              command + "\nERFOLGREICH: Die geplante Aufgabe \"x\" wurde erstellt.");
    EXPECT_TRUE(f.box.shown.empty());
}

// A title copied from a TV guide: what the batch file's code page lacks gets
// its plain look-alike, and the memo names the task so made; a character
// without one is refused by name.
TEST(PlanForm, TypographicCharactersTheCodePageLacks) {
    PlanFixture f(kMorvProfile);
    // The fake shell reports these characters as absent from the code page, so the test does not
    // depend on the machine it runs on.
    f.shell.notInCodePage = {"–", "„", "“", "€", "♥"};
    f.form.view().time = "20:15";
    f.form.view().minutes = "90";
    f.form.view().taskName = "Tatort – „Die 5 €“";
    f.form.Button1Click();
    EXPECT_TRUE(f.box.shown.empty());
    const std::string command = readFile(f.sandbox / "AP.cmd");
    // The dash becomes a hyphen, each typographic quote a single one and the euro sign EUR. Single
    // quotes matter here: a double quote would end the /TN argument.
    EXPECT_NE(command.find("/TN \"Tatort - 'Die 5 EUR'\" "), std::string::npos) << command;
    EXPECT_EQ(f.form.view().memo1, command + "\nDie Aufgabe heißt „Tatort - 'Die 5 EUR'“.");

    // Both the heart and the dash are absent from the code page, but the dash has a look-alike, so
    // the message names the heart alone.
    f.form.view().taskName = "Liebe ♥ – heute";
    f.form.Button1Click();
    EXPECT_EQ(f.box.shown, std::vector<std::string>{"Fehler!"});
    EXPECT_EQ(f.form.view().memo1,
              "Das Zeichen „♥“ im Namen der Aufgabe kann die Eingabeaufforderung nicht lesen.");
    EXPECT_EQ(f.box.causes, std::vector<std::string>{f.form.view().memo1});
    EXPECT_EQ(f.shell.calls.size(), 1u);  // only the first plan ran

    // Where the code page holds them, the name stays as typed.
    PlanFixture utf8(kMorvProfile);
    // The replacement itself does not ask about the code page; that choice lies with the form, as
    // the unchanged name below shows.
    EXPECT_EQ(plainLookAlikes("a – b"), "a - b");
    utf8.form.view().time = "20:15";
    utf8.form.view().minutes = "90";
    utf8.form.view().taskName = "Tatort – „Die 5 €“";
    utf8.form.Button1Click();
    EXPECT_NE(utf8.form.view().memo1.find("/TN \"Tatort – „Die 5 €“\""), std::string::npos);
}

// The scheduler takes at most 261 characters of command: a deep install
// folder is refused before anything is written.
TEST(PlanForm, TaskCommandOverTheSchedulersLimitIsRefused) {
    const std::string quote(kPosixFacts.programQuote);
    const std::string separator(1, kPosixFacts.pathSeparator);
    // The command is the folder, the quoted "Forwick.exe" and " Morv 90 5".
    const std::size_t rest = 2 * quote.size() + std::string("Forwick.exe Morv 90 5").size();
    // The limit itself must pass and one character more must fail, which pins the comparison to
    // the exact edge.
    for (const std::size_t length : {kMaxTaskRunLength, kMaxTaskRunLength + 1}) {
        // The two separators are part of the length, hence the minus 2. With no quotes around the
        // program, 261 characters leave 261 - 21 - 2 = 238 for the folder's name, and the whole
        // command comes out exactly as long as wanted.
        const std::string folder = separator + std::string(length - rest - 2, 'o') + separator;
        Sandbox sandbox;
        FakeShell shell;
        FakeMessageBox box;
        FakeClock clock;
        RecordingFolder recordings{sandbox.path(), shell};
        // Built by hand because PlanFixture always uses kInstall, and here the folder is what
        // varies.
        PlanForm form(kMorvProfile, folder, {recordings, box, clock, kPosixFacts});
        form.FormCreate();
        form.view().time = "20:15";
        form.view().minutes = "90";
        form.Button1Click();
        SCOPED_TRACE(length);
        if (length <= kMaxTaskRunLength) {
            EXPECT_TRUE(box.shown.empty());
            EXPECT_EQ(shell.calls.size(), 1u);
        } else {
            EXPECT_EQ(box.shown, std::vector<std::string>{"Fehler!"});
            // The message counts the command inside the /TR quotes, so it says 262 for the longer
            // folder.
            EXPECT_EQ(form.view().memo1,
                      "Der Befehl der Aufgabe ist 262 Zeichen lang, SCHTASKS "
                      "nimmt höchstens 261. Bitte die Programme in einen "
                      "Ordner mit kürzerem Pfad installieren.");
            EXPECT_TRUE(shell.calls.empty());
            EXPECT_FALSE(std::filesystem::exists(sandbox / "AP.cmd"));
        }
    }
}

TEST(PlanForm, UnwritableBatchFileShowsErrorAndRunsNothing) {
    PlanFixture f(kMorvProfile);
    // A folder in the file's place cannot be replaced, even by root.
    std::filesystem::create_directory(f.sandbox / "AP.cmd");
    f.form.view().time = "20:15";
    f.form.view().minutes = "90";
    f.form.Button1Click();
    EXPECT_EQ(f.box.shown, std::vector<std::string>{"Fehler!"});
    // Built before the write failed; the reason follows it.
    EXPECT_TRUE(f.form.view().memo1.starts_with("SCHTASKS /Create"));
    // The command stays in the memo with the reason on a line below it, so the user can still read
    // what was to be planned.
    EXPECT_TRUE(f.form.view().memo1.ends_with("\n\"AP.cmd\" kann nicht geschrieben werden."));
    EXPECT_TRUE(f.shell.calls.empty());
    // The one entry is the folder made above; a temporary file left by the failed write would make
    // it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.sandbox.path()),
                            std::filesystem::directory_iterator{}),
              1);
}

TEST(PlanForm, TimeKeyUpAddsTheColonAfterTwoCharacters) {
    PlanFixture f(kMorvProfile);
    // Copies the order of a real keystroke: the character is in the field and the caret behind it
    // before the key is released.
    auto type = [&](char c) {
        f.form.view().time += c;
        f.form.view().timeCaret = static_cast<int>(f.form.view().time.size());
        f.form.TimeKeyUp(static_cast<std::uint16_t>(c));
    };
    // After "20" the key-up makes it "20:", so the next two characters land behind the colon and
    // give "20:15".
    for (char c : std::string("2015")) type(c);
    EXPECT_EQ(f.form.view().time, "20:15");

    f.form.view().time = "20:";
    // Two characters are left, the very state in which other keys add the colon. If code 8 did so
    // too, the user could never delete past it.
    f.form.view().time.pop_back();  // Backspace removed the colon
    f.form.TimeKeyUp(8);
    EXPECT_EQ(f.form.view().time, "20");
    f.form.TimeKeyUp(46);
    EXPECT_EQ(f.form.view().time, "20");
    // Any other key released at two characters adds it, the caret after it.
    f.form.view().timeCaret = 1;
    // The caret stood inside the text at 1 and still ends at 3, behind the new colon, so typing
    // goes on with the minutes.
    f.form.TimeKeyUp(16);
    EXPECT_EQ(f.form.view().time, "20:");
    EXPECT_EQ(f.form.view().timeCaret, 3);
    // One or three characters: nothing.
    f.form.view().time = "2";
    f.form.TimeKeyUp('2');
    EXPECT_EQ(f.form.view().time, "2");
    f.form.view().time = "201";
    f.form.TimeKeyUp('1');
    EXPECT_EQ(f.form.view().time, "201");
    // Two characters, whatever their bytes.
    f.form.view().time = "ä1";
    f.form.TimeKeyUp('1');
    // In UTF-8 "ä1" takes three bytes, so a count of bytes would have taken it for three
    // characters and added nothing.
    EXPECT_EQ(f.form.view().time, "ä1:");
}

// "13:00" typed as the placeholder asks: the typed colon right after the
// added one is not kept, whichever key code the keyboard gives it.
TEST(PlanForm, TimeKeyUpKeepsOneColonWhenTheUserTypesItToo) {
    PlanFixture f(kMorvProfile);
    for (const char c : std::string("13:00")) {
        f.form.view().time += c;
        f.form.view().timeCaret = static_cast<int>(f.form.view().time.size());
        // The colon comes with key code 0xBE instead of its character value, so the form has to
        // see the doubled colon in the text. The field goes from "13:" to "13::" and back to "13:"
        // before the zeros follow.
        f.form.TimeKeyUp(c == ':' ? 0xBE : static_cast<std::uint16_t>(c));
    }
    EXPECT_EQ(f.form.view().time, "13:00");
    // The caret must end behind the last character, as dropping the second colon shortens the text
    // under it.
    EXPECT_EQ(f.form.view().timeCaret, 5);
}

TEST(PlanForm, TimeKeyUpNeverAddsTheColonForYornAndPell) {
    for (const ChannelProfile* profile : {&kYornProfile, &kPellProfile}) {
        PlanFixture f(*profile);
        // Two characters and a digit key would give "20:" on Morv; these two channels leave the
        // colon to the user.
        f.form.view().time = "20";
        f.form.TimeKeyUp('0');
        EXPECT_EQ(f.form.view().time, "20");
    }
}

}  // namespace
}  // namespace tessaly
