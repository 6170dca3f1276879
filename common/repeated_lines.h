#pragma once

#include <chrono>
#include <string>

#include "ports/clock.h"
#include "ports/message_log.h"

namespace tessaly {

// A message log that writes a line repeated back to back (as at every pause
// of a recording that waits for its server) once, and sums its repetitions
// up in one line, how often and until when, before the next other line or
// at flush. Flushes when it goes.
class RepeatedLines final : public MessageLog {
public:
    RepeatedLines(MessageLog& log, const Clock& clock) : log_(log), clock_(clock) {}
    ~RepeatedLines() override { flush(); }
    RepeatedLines(const RepeatedLines&) = delete;
    RepeatedLines& operator=(const RepeatedLines&) = delete;

    void append(const std::string& text) override;
    // Writes the sum of the repetitions held back, if any; the next line is
    // written whatever it is.
    void flush();

private:
    MessageLog& log_;
    const Clock& clock_;
    std::string last_;
    bool any_ = false;
    int repeats_ = 0;
    std::chrono::system_clock::time_point lastRepeat_{};
};

}  // namespace tessaly
