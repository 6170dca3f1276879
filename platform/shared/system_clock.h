#pragma once

#include "ports/clock.h"

namespace tessaly {

// The steady clock of the system; sleeping blocks the calling thread.
class SystemClock final : public Clock {
public:
    [[nodiscard]] TimePoint now() const override;
    [[nodiscard]] std::chrono::system_clock::time_point wallTime() const override;
    void sleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace tessaly
