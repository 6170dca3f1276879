#pragma once

#include <string>

namespace tessaly {

// The programs' message log beside them ("Meldungen.txt"): what happened while
// no box was shown, for the user to read later. One line per message.
class MessageLog {
public:
    virtual ~MessageLog() = default;
    virtual void append(const std::string& text) = 0;
};

}  // namespace tessaly
