#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// The core's texts are UTF-8; the wide-character Win32 calls take UTF-16.
[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);

}  // namespace tessaly
