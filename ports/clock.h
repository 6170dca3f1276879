#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tessaly {

// Monotonic time as the core sees it.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual TimePoint now() const = 0;
    // The calendar time, for names the user reads (a folder of set-aside parts).
    [[nodiscard]] virtual std::chrono::system_clock::time_point wallTime() const = 0;
    // Blocks the caller for `duration`; a polling wait paces itself with it.
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// A window's timer: calls back at a fixed interval from the event loop.
class Ticker {
public:
    // Stops its callback when destroyed.
    class Subscription {
    public:
        virtual ~Subscription() = default;
    };

    virtual ~Ticker() = default;
    // Calls `tick` every `interval` until the returned subscription is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Subscription> every(std::chrono::milliseconds interval,
                                                              std::function<void()> tick) = 0;
};

}  // namespace tessaly
