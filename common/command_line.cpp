/*
 * Splits a parameter text in one pass over its characters and reads single arguments from the
 * result without a range check by the caller.
 */
#include "common/command_line.h"

namespace tessaly {

std::vector<std::string> splitWindowsArgs(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;  // also true for an argument that is only "" so far
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            // Quotes may open or close inside an argument: a "b c"d "" gives three arguments, a, b
            // cd and an empty one.
            quoted = !quoted;
            inArg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArg) args.push_back(std::move(current));
            // The moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
            inArg = false;
        } else {
            current.push_back(c);
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

std::string argOrEmpty(const std::vector<std::string>& args, std::size_t index) {
    return index < args.size() ? args[index] : std::string();
}

}  // namespace tessaly
