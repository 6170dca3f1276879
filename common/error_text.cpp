/*
 * Builds the box text: "Fehler" becomes "Fehler.", and an empty message becomes ".".
 */
#include "common/error_text.h"

namespace tessaly {

std::string standardErrorText(const std::string& message) {
    if (!message.empty() && message.back() == '.') return message;
    return message + ".";
}

}  // namespace tessaly
