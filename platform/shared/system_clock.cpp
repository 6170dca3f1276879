/*
 * Keeps two clocks apart: the steady one measures spans, unaffected by changes to the system time,
 * and the wall clock tells the date.
 */
#include "platform/shared/system_clock.h"

#include <thread>

namespace tessaly {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wallTime() const {
    return std::chrono::system_clock::now();
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace tessaly
