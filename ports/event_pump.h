#pragma once

namespace tessaly {

// The window's message loop as seen from inside a long handler.
class EventPump {
public:
    virtual ~EventPump() = default;
    // Handles every pending window event, user input included.
    virtual void processMessages() = 0;
    // Repaints and runs timers, but leaves user input queued until the handler returns.
    virtual void processPaintEvents() = 0;
    // True once the program is closing.
    [[nodiscard]] virtual bool terminated() const = 0;
};

}  // namespace tessaly
