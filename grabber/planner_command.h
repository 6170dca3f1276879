#pragma once

#include <cstddef>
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

// The most characters the scheduler takes in the task's command (/TR).
inline constexpr std::size_t kMaxTaskRunLength = 261;

// Why the fields cannot go into the command, in the user's words; "" when
// they can. Refused is what would change what the command does once /bin/sh
// or the command interpreter runs it: in the task name and the install
// folder (inside double quotes) a double quote, "$", "`", "\\", "%" or a
// control character, in the install folder where the system's command
// interpreter sees it outside quotes also the characters that act there (on
// Windows "&|<>^"); a time that is not H:MM or
// HH:MM of a day; minutes that are no whole number (digits with an optional
// leading "-"); and a task command over kMaxTaskRunLength characters.
[[nodiscard]] std::string planFieldsProblem(const PlanCommandFields& fields,
                                            const SystemFacts& facts);

// The task's command, what /TR quotes: "<install folder>Forwick.exe <tag>
// <minutes> <index>", where the system needs it (Windows) with the relay's
// path quoted (\"...\"), so a folder with a blank works.
[[nodiscard]] std::string taskRunText(const PlanCommandFields& fields, const SystemFacts& facts);

// `text` with the typographic characters of titles copied from a TV guide
// replaced by plain ones: dashes by "-", quotation marks by "'" (a double
// quote would end the quoted name), "€" by "EUR", "…" by "...".
[[nodiscard]] std::string plainLookAlikes(std::string_view text);

// The one-line command "SCHTASKS /Create /SC EINMAL /TN "<name>" /SD dd/mm/yyyy
// /ST <time> /TR "<task command>"", the fields inserted as they are.
[[nodiscard]] std::string buildPlanCommand(const PlanCommandFields& fields,
                                           const SystemFacts& facts);

}  // namespace tessaly
