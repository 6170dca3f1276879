#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The core's texts are UTF-8; the wide-character Win32 calls take UTF-16.
[[nodiscard]] std::wstring widen(std::string_view utf8);
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// UTF-8 text in a Windows code page such as the console's (GetOEMCP()); none
// when the code page cannot hold one of its characters.
[[nodiscard]] std::optional<std::string> toCodePage(std::string_view utf8, unsigned codePage);
// Text in a Windows code page as UTF-8.
[[nodiscard]] std::string fromCodePage(std::string_view text, unsigned codePage);

}  // namespace tessaly
