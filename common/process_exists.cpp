#include "common/process_exists.h"

namespace tessaly {
namespace {

// Only a to z change case; every other byte must match exactly.
bool equalsUpperAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

bool processExists(const ProcessList& processes, std::string_view exeFileName) {
    bool found = false;
    for (const std::string& name : processes.executableNames()) {
        const auto slash = name.find_last_of("/\\:");
        const std::string_view filePart = slash == std::string::npos
                                              ? std::string_view(name)
                                              : std::string_view(name).substr(slash + 1);
        if (equalsUpperAscii(filePart, exeFileName) || equalsUpperAscii(name, exeFileName)) {
            found = true;
        }
    }
    return found;
}

}  // namespace tessaly
