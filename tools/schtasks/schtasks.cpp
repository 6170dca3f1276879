/*
 * Turns a SCHTASKS-style command line into a shell script and registers it as a one-time job.
 * runSchtasks leads the way: parseCommandLine checks the arguments and fills a task, the
 * environment is added, the scheduler is asked whether it runs, and only then does jobScript's
 * text go to submit(). Parsing stops at the first error, which travels back as text in
 * ParseResult. Nothing is registered before all checks have passed.
 */
#include "tools/schtasks/schtasks.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "common/ascii.h"
#include "common/command_line.h"

namespace tessaly::schtasks {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUsage =
    "Fehler: Ungültige Syntax. Aufruf: SCHTASKS /Create /SC EINMAL /TN Name "
    "/SD TT/MM/JJJJ /ST HH:MM /TR Befehl";
constexpr std::array<std::string_view, 5> kOptions{"/SC", "/TN", "/SD", "/ST", "/TR"};

// Digits only, 1..maxDigits of them.
std::optional<int> number(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
    // The callers allow at most four digits, so the sum below cannot overflow an int. Signs and
    // blanks are refused by the digit test.
    if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
    if (!allAsciiDigits(text)) return std::nullopt;
    int value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return value;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must already be 1..12, as it indexes the table; parseDate checks it first.
    return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// "TT/MM/JJJJ", day and month with one or two digits.
bool parseDate(std::string_view text, LocalMinute& into) {
    const auto first = text.find('/');
    // A missing first slash is carried over as npos, so one test covers both. A third slash ends
    // up in the year and fails there.
    const auto second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) return false;
    const auto day = number(text.substr(0, first), 1, 2);
    const auto month = number(text.substr(first + 1, second - first - 1), 1, 2);
    const auto year = number(text.substr(second + 1), 4, 4);
    if (!day || !month || !year) return false;
    if (*month < 1 || *month > 12 || *year < 1900) return false;
    if (*day < 1 || *day > daysInMonth(*year, *month)) return false;
    // Written only after every check, so a refused date leaves `into` untouched.
    into.year = *year;
    into.month = *month;
    into.day = *day;
    return true;
}

// "HH:MM", the hour with one or two digits.
bool parseTime(std::string_view text, LocalMinute& into) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    // "7:05" is accepted, "7:5" and "24:00" are not.
    const auto hour = number(text.substr(0, colon), 1, 2);
    const auto minute = number(text.substr(colon + 1), 2, 2);
    if (!hour || !minute || *hour > 23 || *minute > 59) return false;
    into.hour = *hour;
    into.minute = *minute;
    return true;
}

bool validTaskName(std::string_view name) {
    // The name goes into a comment line of the job script, where a line break would end the
    // comment and let the rest run as commands. The cast keeps UTF-8 bytes, negative in a signed
    // char, from counting as control characters.
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

bool isRegularFile(const fs::path& path) {
    // With the error code, a path that cannot be examined counts as no file instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Splits the /TR command into its program and the rest. A program in double
// quotes ends at the closing quote; otherwise the program is the shortest
// stretch up to a blank (or the end) that names an existing file, so an
// install folder with blanks works; failing that, the first word.
std::pair<std::string, std::string> splitCommand(std::string_view command) {
    while (!command.empty() && (command.front() == ' ' || command.front() == '\t')) {
        command.remove_prefix(1);
    }
    if (command.starts_with('"')) {
        const auto close = command.find('"', 1);
        // Without a closing quote, the whole remainder is the program.
        if (close == std::string_view::npos) return {std::string(command.substr(1)), ""};
        return {std::string(command.substr(1, close - 1)), std::string(command.substr(close + 1))};
    }
    // For `/opt/My App/run a.ts` this tries "/opt/My", then "/opt/My App/run"; if that file
    // exists, the rest is " a.ts". The round at pos == size() tries the whole command.
    for (std::size_t pos = 0; pos <= command.size(); ++pos) {
        if (pos < command.size() && command[pos] != ' ' && command[pos] != '\t') continue;
        if (pos == 0) continue;
        if (isRegularFile(fs::path(std::string(command.substr(0, pos))))) {
            return {std::string(command.substr(0, pos)),
                    std::string(command.substr(std::min(pos, command.size())))};
        }
    }
    // No stretch names a file, so the caller's "not found" message will show this first word.
    const auto blank = command.find_first_of(" \t");
    if (blank == std::string_view::npos) return {std::string(command), ""};
    return {std::string(command.substr(0, blank)), std::string(command.substr(blank))};
}

ParseResult fail(std::string message) {
    return {std::nullopt, std::move(message)};
}

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args, const LocalMinute& now) {
    if (args.empty() || toUpperAscii(args[0]) != "/CREATE") return fail(std::string(kUsage));

    std::map<std::string, std::string> values;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string option = toUpperAscii(args[i]);
        if (std::find(kOptions.begin(), kOptions.end(), option) == kOptions.end()) {
            return fail("Fehler: Unbekannte Option oder unerwartetes Argument \"" + args[i] +
                        "\".");
        }
        if (values.contains(option)) {
            return fail("Fehler: Die Option " + option + " ist mehrfach angegeben.");
        }
        // The next argument is taken as the value whatever it looks like: `/TN /SD` names the task
        // "/SD".
        if (i + 1 >= args.size()) return fail("Fehler: Der Option " + option + " fehlt ein Wert.");
        values[option] = args[++i];
    }
    // From here on each values[...] lookup finds an entry; operator[] would otherwise quietly
    // insert an empty one.
    for (std::string_view option : kOptions) {
        if (!values.contains(std::string(option))) {
            return fail("Fehler: Die Option " + std::string(option) + " fehlt.");
        }
    }

    OneTimeTask task;
    if (toUpperAscii(values["/SC"]) != "EINMAL") {
        return fail("Fehler: Ungültiger Zeitplantyp \"" + values["/SC"] +
                    "\" für /SC; unterstützt wird nur EINMAL.");
    }
    task.name = values["/TN"];
    if (!validTaskName(task.name)) {
        return fail("Fehler: Ungültiger Aufgabenname für /TN (leer oder mit Steuerzeichen).");
    }
    if (!parseDate(values["/SD"], task.start)) {
        return fail("Fehler: Ungültiges Datum \"" + values["/SD"] +
                    "\" für /SD (erwartet TT/MM/JJJJ).");
    }
    if (!parseTime(values["/ST"], task.start)) {
        return fail("Fehler: Ungültige Uhrzeit \"" + values["/ST"] +
                    "\" für /ST (erwartet HH:MM).");
    }
    // Needs both date and time filled in. The current minute itself is still accepted.
    if (task.start < now) return fail("Fehler: Die Startzeit liegt in der Vergangenheit.");

    auto [program, rest] = splitCommand(values["/TR"]);
    // Reached by a blank command and by one that starts with `""`.
    if (program.empty()) return fail("Fehler: Der Befehl für /TR ist leer.");
    std::error_code ec;
    // Made absolute now, because the job later starts in the program's folder, where a relative
    // path would point elsewhere.
    const fs::path absolute = fs::absolute(program, ec);
    if (ec || !isRegularFile(absolute)) {
        return fail("Fehler: Das Programm \"" + program + "\" für /TR wurde nicht gefunden.");
    }
    // Without this, a missing execute permission would show only when the job starts and its exec
    // fails.
    if (::access(absolute.c_str(), X_OK) != 0) {
        return fail("Fehler: Das Programm \"" + program + "\" für /TR ist nicht ausführbar.");
    }
    task.program = absolute.lexically_normal();
    task.arguments = splitWindowsArgs(rest);
    // Taken from the absolute path, so it is never an empty folder name.
    task.workDir = task.program.parent_path();
    return {std::move(task), {}};
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot stand inside single quotes, so the word is closed, an escaped
            // quote added and the word reopened: it's becomes 'it'\''s'. Everything else, also $
            // and backslashes, is literal there.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

std::string jobScript(const OneTimeTask& task) {
    std::string script = "# SCHTASKS-Aufgabe " + shellQuote(task.name) + "\n";
    // If the folder is gone by then, the job ends instead of running the program somewhere else.
    script += "cd " + shellQuote(task.workDir.string()) + " || exit 1\n";
    for (const EnvVar& var : task.environment) {
        // The variable name goes in unquoted and so must be a valid shell name, as those in
        // kDisplayVariables are.
        script += "export " + var.name + "=" + shellQuote(var.value) + "\n";
    }
    // exec replaces the shell, so no shell stays behind waiting and the program's exit status
    // becomes the job's.
    script += "exec " + shellQuote(task.program.string());
    for (const std::string& arg : task.arguments) script += " " + shellQuote(arg);
    script += "\n";
    return script;
}

std::vector<EnvVar> displayEnvironment() {
    std::vector<EnvVar> vars;
    for (const std::string_view name : kDisplayVariables) {
        // getenv needs a terminated string, which a string_view does not promise; hence the
        // temporary copy.
        const char* value = std::getenv(std::string(name).c_str());
        if (value != nullptr && *value != '\0') vars.push_back({std::string(name), value});
    }
    return vars;
}

int runSchtasks(const std::vector<std::string>& args, const LocalMinute& now,
                const std::vector<EnvVar>& environment, JobScheduler& scheduler, std::ostream& out,
                std::ostream& err) {
    ParseResult parsed = parseCommandLine(args, now);
    if (!parsed.task) {
        err << parsed.error << "\n";
        return 1;
    }
    // A reference into `parsed`, which must outlive it.
    OneTimeTask& task = *parsed.task;
    task.environment = environment;
    // Asked before submitting, because at can queue a job while atd is down, and it would then not
    // start on time.
    if (!scheduler.running()) {
        err << "Fehler: Der Dienst atd läuft nicht.\n";
        return 1;
    }
    std::string message;
    if (!scheduler.submit(task.start, jobScript(task), task.workDir, message)) {
        err << "Fehler: Die Aufgabe konnte nicht bei at registriert werden: " << message << "\n";
        return 1;
    }
    out << "ERFOLGREICH: Die geplante Aufgabe \"" << task.name << "\" wurde für den "
        << germanDate(task.start) << " um " << clockTime(task.start) << " Uhr erstellt (" << message
        << ").\n";
    return 0;
}

}  // namespace tessaly::schtasks
