/*
 * Checks the planner's fields and composes the SCHTASKS command line that schedules a recording.
 * planFieldsProblem tests the fields in a fixed order and returns the first complaint, or an empty
 * string when they can go into the command. buildPlanCommand joins them as they are, with no
 * checks of its own, so the check has to come first. Both take the inner program call from
 * taskRunText, so the length that is tested is the length that is written. plainLookAlikes works
 * on its text alone, and no function here keeps state between calls.
 */
#include "grabber/planner_command.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "common/ascii.h"
#include "common/local_time.h"
#include "common/text_lines.h"
#include "ports/system_facts.h"

namespace tessaly {

namespace {

// The first character that ends or expands inside a double-quoted POSIX
// shell word or, as "%", in a Windows batch file, or that would split the
// one-line command; `plain` is allowed all the same. npos when there is none.
bool isControl(char c) {
    // Where char is signed, the bytes of "ö" in UTF-8 are negative and would count as below 0x20;
    // the conversion keeps umlauts from being taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

std::size_t unsafeInsideDoubleQuotes(std::string_view text, char plain = '\0') {
    const auto found = std::find_if(text.begin(), text.end(), [plain](char c) {
        // This test comes first so that `plain` wins over the list below: with "\" as the path
        // separator, the folder "C:\TV\" passes although "\" is listed.
        if (c == plain) return false;
        return c == '"' || c == '$' || c == '`' || c == '\\' || c == '%' || isControl(c);
    });
    return found == text.end() ? std::string_view::npos
                               : static_cast<std::size_t>(found - text.begin());
}

std::string quoted(std::string_view text) {
    return "„" + std::string(text) + "“";
}

bool isWholeNumber(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return allAsciiDigits(text);
}

// H:MM or HH:MM, 0:00 to 23:59.
bool isTimeOfDay(std::string_view text) {
    // The position of the colon fixes the total length: "9:05" has it at 1 and 4 characters,
    // "20:15" at 2 and 5. "9:5" fails because two digits must follow the colon.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || text.size() != colon + 3) {
        return false;
    }
    const std::string_view hours = text.substr(0, colon);
    const std::string_view minutes = text.substr(colon + 1);
    // Digits are checked before std::stoi, which would throw on text without a number and would
    // accept a sign or leading blanks. With at most two digits it cannot overflow.
    if (!allAsciiDigits(hours) || !allAsciiDigits(minutes)) return false;
    return std::stoi(std::string(hours)) < 24 && std::stoi(std::string(minutes)) < 60;
}

}  // namespace

std::string TwoDigitNumber(unsigned short num) {
    return twoDigits(num);
}

std::string planFieldsProblem(const PlanCommandFields& fields, const SystemFacts& facts) {
    if (const std::size_t at = unsafeInsideDoubleQuotes(fields.taskName); at != std::string::npos) {
        if (isControl(fields.taskName[at])) {
            return "Der Name der Aufgabe darf keinen Zeilenumbruch und kein Steuerzeichen "
                   "enthalten.";
        }
        // One byte is the whole character here, because the characters the search stops at are all
        // ASCII.
        return "Das Zeichen " + quoted(fields.taskName.substr(at, 1)) +
               " ist im Namen der Aufgabe nicht erlaubt.";
    }
    // The install folder's own separator is plain text in it.
    std::size_t at = unsafeInsideDoubleQuotes(fields.installFolder, facts.pathSeparator);
    if (at == std::string::npos) {
        at = fields.installFolder.find_first_of(facts.activeOutsideQuotes);
    }
    if (at != std::string::npos) {
        return "Das Zeichen " + quoted(fields.installFolder.substr(at, 1)) + " im Programmordner " +
               quoted(fields.installFolder) +
               " kann der geplante Befehl nicht tragen. Bitte die Programme in einen anderen "
               "Ordner installieren.";
    }
    if (fields.time.empty()) return "Bitte eine Uhrzeit im Format HH:MM eingeben (etwa 20:15).";
    if (!isTimeOfDay(fields.time)) {
        return quoted(fields.time) + " ist keine Uhrzeit im Format HH:MM (etwa 20:15).";
    }
    if (fields.minutes.empty()) return "Bitte die Anzahl aufgenommener Minuten eingeben.";
    if (!isWholeNumber(fields.minutes)) {
        return quoted(fields.minutes) + " ist keine ganze Zahl von Minuten.";
    }
    // Counts characters, not bytes, so an "ö" in the folder counts once. Exactly kMaxTaskRunLength
    // characters still pass. The test comes last because the text it measures contains the minutes
    // checked above.
    if (const std::size_t length = utf8Characters(taskRunText(fields, facts)).size();
        length > kMaxTaskRunLength) {
        return "Der Befehl der Aufgabe ist " + std::to_string(length) +
               " Zeichen lang, SCHTASKS nimmt höchstens " + std::to_string(kMaxTaskRunLength) +
               ". Bitte die Programme in einen Ordner mit kürzerem Pfad installieren.";
    }
    return "";
}

std::string plainLookAlikes(std::string_view text) {
    struct LookAlike {
        std::string_view typographic;
        std::string_view plain;
    };
    static constexpr LookAlike kLookAlikes[] = {
        {"–", "-"}, {"—", "-"}, {"„", "'"}, {"“", "'"},   {"”", "'"},
        {"‚", "'"}, {"‘", "'"}, {"’", "'"}, {"€", "EUR"}, {"…", "..."},
    };
    std::string plain;
    // Works through the UTF-8 bytes from the front. An unmatched byte is copied alone, which keeps
    // other multi-byte characters whole, since no table entry can match from the middle of one. "A
    // – 5 €" becomes "A - 5 EUR".
    while (!text.empty()) {
        const auto match =
            std::find_if(std::begin(kLookAlikes), std::end(kLookAlikes),
                         [text](const LookAlike& l) { return text.starts_with(l.typographic); });
        if (match == std::end(kLookAlikes)) {
            plain += text.front();
            text.remove_prefix(1);
        } else {
            plain += match->plain;
            text.remove_prefix(match->typographic.size());
        }
    }
    return plain;
}

std::string taskRunText(const PlanCommandFields& f, const SystemFacts& facts) {
    std::string run;
    // The quote text comes from the system's facts because this string itself ends up between the
    // double quotes of /TR. Leaving it empty on one side only would unbalance the command. Tag
    // "Morv", minutes "90" and index 5 give "Forwick.exe Morv 90 5" after the folder.
    run += facts.programQuote;
    run += f.installFolder;
    run += "Forwick.exe";
    run += facts.programQuote;
    run += " ";
    run += f.tag;
    run += " ";
    run += f.minutes;
    run += " ";
    run += std::to_string(f.resIndex);
    return run;
}

std::string buildPlanCommand(const PlanCommandFields& f, const SystemFacts& facts) {
    std::string command;
    command += "SCHTASKS /Create /SC EINMAL /TN ";
    command += '"';
    command += f.taskName;
    command += '"';
    command += " /SD ";
    // Day and month are padded, the year is not: 5 March 2024 becomes 05/03/2024.
    command += TwoDigitNumber(static_cast<unsigned short>(f.day));
    command += "/";
    command += TwoDigitNumber(static_cast<unsigned short>(f.month));
    command += "/";
    command += std::to_string(f.year);
    command += " /ST ";
    command += f.time;
    command += " /TR ";
    command += '"';
    command += taskRunText(f, facts);
    command += '"';
    return command;
}

}  // namespace tessaly
