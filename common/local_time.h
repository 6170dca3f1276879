#pragma once

#include <ctime>
#include <string>

namespace tessaly {

// A local date and time to the minute.
struct LocalMinute {
    int year = 2000;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    friend auto operator<=>(const LocalMinute&, const LocalMinute&) = default;
};

[[nodiscard]] LocalMinute localMinute(std::time_t when);

// "JJJJ-MM-TT HH:MM:SS" in local time, as log lines carry it.
[[nodiscard]] std::string localTimestamp(std::time_t when);

// `value` in decimal with at least two digits: 7 gives "07", 2015 "2015".
[[nodiscard]] std::string twoDigits(int value);
// "TT.MM.JJJJ", as German dates are written.
[[nodiscard]] std::string germanDate(const LocalMinute& m);
// "HH:MM".
[[nodiscard]] std::string clockTime(const LocalMinute& m);

}  // namespace tessaly
