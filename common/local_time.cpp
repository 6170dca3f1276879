/*
 * Turns points in time into local calendar fields, and these into fixed-layout text.
 */
#include "common/local_time.h"

namespace tessaly {

LocalMinute localMinute(std::time_t when) {
    std::tm local{};
    // Fills our own struct instead of a shared static one, so threads do not overwrite each
    // other's result.
    localtime_r(&when, &local);
    // std::tm counts years from 1900 and months from 0: 126 and 11 become 2026 and 12.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::string localTimestamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return stamp;
}

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    if (value >= 0 && text.size() < 2) text.insert(0, 1, '0');
    return text;
}

std::string germanDate(const LocalMinute& m) {
    return twoDigits(m.day) + "." + twoDigits(m.month) + "." + std::to_string(m.year);
}

std::string clockTime(const LocalMinute& m) {
    return twoDigits(m.hour) + ":" + twoDigits(m.minute);
}

}  // namespace tessaly
