#include "platform/windows/wide_text.h"

#include <windows.h>

namespace tessaly {

namespace {

std::wstring toWide(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), length);
    return result;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
    return toWide(utf8, CP_UTF8);
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

std::optional<std::string> toCodePage(std::string_view utf8, unsigned codePage) {
    const std::wstring wide = widen(utf8);
    if (wide.empty()) return std::string();
    // A system set to UTF-8 throughout; the flags below do not apply to it.
    if (codePage == CP_UTF8) return std::string(utf8);
    // A character the code page lacks must not become a look-alike ("ł" as
    // "l") nor "?": the text would name something else.
    const int size = static_cast<int>(wide.size());
    BOOL lacking = FALSE;
    const int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                           nullptr, 0, nullptr, &lacking);
    if (length == 0 || lacking) return std::nullopt;
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, result.data(), length,
                        nullptr, &lacking);
    if (lacking || toWide(result, codePage) != wide) return std::nullopt;
    return result;
}

std::string fromCodePage(std::string_view text, unsigned codePage) {
    return narrow(toWide(text, codePage));
}

}  // namespace tessaly
