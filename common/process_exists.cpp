#include "common/process_exists.h"

#include "common/ascii.h"

namespace tessaly {
namespace {

// The part after the last "/", "\" or ":". Written out, as find_last_of
// searches its set once per character and the monitor asks six times a poll
// for every process.
std::string_view filePart(std::string_view name) {
    for (std::size_t i = name.size(); i > 0; --i) {
        const char c = name[i - 1];
        if (c == '/' || c == '\\' || c == ':') return name.substr(i);
    }
    return name;
}

}  // namespace

bool processExists(const std::vector<std::string>& executableNames, std::string_view exeFileName) {
    bool found = false;
    for (const std::string& name : executableNames) {
        if (equalsIgnoreAsciiCase(filePart(name), exeFileName) ||
            equalsIgnoreAsciiCase(name, exeFileName)) {
            found = true;
        }
    }
    return found;
}

}  // namespace tessaly
