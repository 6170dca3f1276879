/*
 * append only counts a text equal to the last one written; flush writes that count as one line and
 * forgets the text.
 */
#include "common/repeated_lines.h"

#include "common/local_time.h"

namespace tessaly {

void RepeatedLines::append(const std::string& text) {
    if (any_ && text == last_) {
        ++repeats_;
        lastRepeat_ = clock_.wallTime();
        return;
    }
    // The summary speaks of the message before it, so it has to go out ahead of the new text.
    flush();
    log_.append(text);
    last_ = text;
    any_ = true;
}

void RepeatedLines::flush() {
    if (repeats_ > 0) {
        // The first occurrence is not counted: three equal lines give "2-mal".
        const std::string times = repeats_ == 1 ? "einmal" : std::to_string(repeats_) + "-mal";
        log_.append("Die Meldung davor kam noch " + times + ", zuletzt " +
                    localTimestamp(std::chrono::system_clock::to_time_t(lastRepeat_)) + ".");
    }
    repeats_ = 0;
    any_ = false;
    last_.clear();
}

}  // namespace tessaly
