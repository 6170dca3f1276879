#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tessaly {

// Paths to and from the UTF-8 text the core works in. A path made from a plain
// narrow string takes it in the system's code page on Windows, which mangles
// every name beyond ASCII ("Prüfung"); these convert as UTF-8 on every system.
[[nodiscard]] inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[nodiscard]] inline std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace tessaly
