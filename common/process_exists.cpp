#include "common/process_exists.h"

#include "common/ascii.h"

namespace tessaly {
bool processExists(const std::vector<std::string>& executableNames, std::string_view exeFileName) {
    bool found = false;
    for (const std::string& name : executableNames) {
        const auto slash = name.find_last_of("/\\:");
        const std::string_view filePart = slash == std::string::npos
                                              ? std::string_view(name)
                                              : std::string_view(name).substr(slash + 1);
        if (equalsIgnoreAsciiCase(filePart, exeFileName) ||
            equalsIgnoreAsciiCase(name, exeFileName)) {
            found = true;
        }
    }
    return found;
}

}  // namespace tessaly
