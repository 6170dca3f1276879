#include "ports/install_dir.h"

#include <string>

#include <windows.h>

namespace tessaly {

std::filesystem::path installDir() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::filesystem::current_path();
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer).parent_path();
        }
        // Truncated: long paths ("\\?\...") need a larger buffer.
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tessaly
