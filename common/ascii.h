#pragma once

#include <string>
#include <string_view>

namespace tessaly {

// Case rules of the suite's names: only a-z and A-Z change case, every other
// byte (UTF-8 letters included) must match exactly.
[[nodiscard]] constexpr char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

[[nodiscard]] constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    }
    return true;
}

[[nodiscard]] constexpr bool endsWithIgnoreAsciiCase(std::string_view text,
                                                     std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equalsIgnoreAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

[[nodiscard]] constexpr bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for a text of one or more of the digits 0-9 and nothing else.
[[nodiscard]] constexpr bool allAsciiDigits(std::string_view text) {
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return !text.empty();
}

[[nodiscard]] inline std::string toUpperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperAscii(c);
    return result;
}

}  // namespace tessaly
