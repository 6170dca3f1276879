#pragma once

#include <string>
#include <string_view>

#include "ports/system_facts.h"

namespace tessaly {

// What the planner puts into its scheduled-task command.
struct PlanCommandFields {
    std::string_view taskName;
    int day = 1;
    int month = 1;
    int year = 2000;
    std::string_view time;
    std::string_view installFolder;  // ends in "/"
    std::string_view tag;
    std::string_view minutes;
    int resIndex = -1;
};

// A day (1..31) or month (1..12) as two digits: a single digit gets a leading "0".
[[nodiscard]] std::string TwoDigitNumber(unsigned short num);

// True when the fields cannot change what the command does once /bin/sh runs
// it: the task name and the install folder carry no double quote, "$", "`",
// "\" or control character (they stand inside double quotes), the time is
// only digits and ":", and the minutes are a whole number (digits with an
// optional leading "-"). The install folder, where the system's command
// interpreter sees it outside quotes, also carries none of the characters
// that act there (on Windows "&|<>^").
[[nodiscard]] bool planFieldsSafe(const PlanCommandFields& fields, const SystemFacts& facts);

// The one-line command "SCHTASKS /Create /SC EINMAL /TN "<name>" /SD dd/mm/yyyy
// /ST <time> /TR "<install folder>Forwick.exe <tag> <minutes> <index>"", the
// fields inserted as they are. Where the system needs it (Windows) the
// relay's path is quoted inside /TR (\"<install folder>Forwick.exe\"), so a
// folder with a blank works.
[[nodiscard]] std::string buildPlanCommand(const PlanCommandFields& fields,
                                           const SystemFacts& facts);

}  // namespace tessaly
