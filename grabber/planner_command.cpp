#include "grabber/planner_command.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/local_time.h"
#include "ports/system_facts.h"

namespace tessaly {

namespace {

// Characters that end or expand inside a double-quoted POSIX shell word or,
// as "%", in a Windows batch file, or that would split the one-line command;
// `plain` is allowed all the same.
bool safeInsideDoubleQuotes(std::string_view text, char plain = '\0') {
    return std::none_of(text.begin(), text.end(), [plain](char c) {
        const auto u = static_cast<unsigned char>(c);
        if (c == plain) return false;
        return c == '"' || c == '$' || c == '`' || c == '\\' || c == '%' || u < 0x20 || u == 0x7f;
    });
}

bool isWholeNumber(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    return allAsciiDigits(text);
}

}  // namespace

std::string TwoDigitNumber(unsigned short num) {
    return twoDigits(num);
}

bool planFieldsSafe(const PlanCommandFields& fields, const SystemFacts& facts) {
    return safeInsideDoubleQuotes(fields.taskName) &&
           // The install folder's own separator is plain text in it.
           safeInsideDoubleQuotes(fields.installFolder, facts.pathSeparator) &&
           fields.installFolder.find_first_of(facts.activeOutsideQuotes) ==
               std::string_view::npos &&
           std::all_of(fields.time.begin(), fields.time.end(),
                       [](char c) { return isAsciiDigit(c) || c == ':'; }) &&
           isWholeNumber(fields.minutes);
}

std::string buildPlanCommand(const PlanCommandFields& f, const SystemFacts& facts) {
    std::string command;
    command += "SCHTASKS /Create /SC EINMAL /TN ";
    command += '"';
    command += f.taskName;
    command += '"';
    command += " /SD ";
    command += TwoDigitNumber(static_cast<unsigned short>(f.day));
    command += "/";
    command += TwoDigitNumber(static_cast<unsigned short>(f.month));
    command += "/";
    command += std::to_string(f.year);
    command += " /ST ";
    command += f.time;
    command += " /TR ";
    command += '"';
    command += facts.programQuote;
    command += f.installFolder;
    command += "Forwick.exe";
    command += facts.programQuote;
    command += " ";
    command += f.tag;
    command += " ";
    command += f.minutes;
    command += " ";
    command += std::to_string(f.resIndex);
    command += '"';
    return command;
}

}  // namespace tessaly
