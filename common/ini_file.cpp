/*
 * Reads and edits INI text line by line, without building a tree: each line is classified as
 * section, key or other, and the searches run over the classified lines. The text functions work
 * on a string in memory, and IniFile adds reading, locking and replacing the file. A write takes
 * the lock, reads the current text, applies the keys to it in turn and replaces the whole file, so
 * the lock has to be held from before the read until after the replacement. Reads take no lock and
 * go through a snapshot, where a failed read ends in the default.
 */
#include "common/ini_file.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii.h"
#include "common/file_replacement.h"
#include "common/text_lines.h"
#include "common/utf8_path.h"
#include "ports/shared_file_io.h"

namespace tessaly {
namespace {

// The longest text a read returns, as with a 2048-character buffer.
constexpr std::size_t kMaxValueLength = 2047;

constexpr std::string_view kWhitespace = " \t\v\f\r\n";

std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kWhitespace);
    return s.substr(first, last - first + 1);
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed
};

// A complete header wins over a key: "[a=b]" is the section "a=b", while "[a=b" lacks the bracket,
// falls through and becomes the key "[a" with the value "b". Blank lines, lines starting with ';'
// and lines with neither form are Other. The views point into the text of `raw` and must not
// outlive it.
ParsedLine parseLine(std::string_view raw) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == ';') return {};
    if (line.front() == '[') {
        // The last bracket closes the name: "[a]b]" is the section "a]b", and text behind it is
        // ignored.
        const auto close = line.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            return {LineKind::Section, trim(line.substr(1, close - 1)), {}};
        }
    }
    // The first '=' splits the line, so "a=b=c" is the key "a" with the value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    return {LineKind::Key, trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
}

// Index of the header of the first section named `section`, if any.
std::optional<std::size_t> findSection(const std::vector<std::string_view>& lines,
                                       std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine p = parseLine(lines[i]);
        if (p.kind == LineKind::Section && equalsIgnoreAsciiCase(p.name, section)) return i;
    }
    return std::nullopt;
}

// Searches the first section of that name up to the next header; a later section of the same name
// is not consulted, and of duplicate keys the first wins.
std::optional<std::string_view> lookup(std::string_view content, std::string_view section,
                                       std::string_view key) {
    const auto lines = splitLines(content);
    const auto header = findSection(lines, section);
    if (!header) return std::nullopt;
    for (std::size_t i = *header + 1; i < lines.size(); ++i) {
        const ParsedLine p = parseLine(lines[i]);
        if (p.kind == LineKind::Section) break;
        if (p.kind == LineKind::Key && equalsIgnoreAsciiCase(p.name, key)) return p.value;
    }
    return std::nullopt;
}

std::string_view stripQuotes(std::string_view value) {
    // The size check keeps a lone quote character from counting as both ends. Only one matching
    // pair comes off; a mixed pair stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

// A key that is present but empty gives an empty string, not the default. The default itself is
// returned as given, neither unquoted nor cut.
std::string iniReadValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
    const auto value = lookup(content, section, key);
    if (!value) return std::string(defaultValue);
    return std::string(stripQuotes(*value).substr(0, kMaxValueLength));
}

// Has three outcomes: a key found in the section gets its line replaced, a section without the key
// gets a new line at its end, and a missing section is appended with the key at the end of the
// text. Each line goes out followed by CRLF, the last one included.
std::string iniWriteValue(std::string_view content, std::string_view section, std::string_view key,
                          std::string_view value) {
    std::vector<std::string_view> lines = splitLines(content);
    std::string replaced;  // storage for a rewritten key line
    bool replacedInPlace = false;
    std::optional<std::size_t> insertAt;

    if (const auto header = findSection(lines, section)) {
        // Starting at the header lets an empty section take the key right below it. With the
        // header at 0, "a=1" at 1, a blank line at 2 and the next header at 3, this ends as 1 and
        // insertAt is 2, so the key lands before the separating blank line.
        std::size_t lastNonBlank = *header;
        for (std::size_t i = *header + 1; i < lines.size(); ++i) {
            const ParsedLine p = parseLine(lines[i]);
            if (p.kind == LineKind::Section) break;
            if (p.kind == LineKind::Key && equalsIgnoreAsciiCase(p.name, key)) {
                // The name keeps the spelling already in the file.
                replaced = std::string(p.name) + "=" + std::string(value);
                // The line is now a view of `replaced`, which therefore lives outside the loop and
                // must stay unchanged until `out` is built.
                lines[i] = replaced;
                replacedInPlace = true;
                break;
            }
            if (!trim(lines[i]).empty()) lastNonBlank = i;
        }
        if (!replacedInPlace) insertAt = lastNonBlank + 1;
    }

    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const std::string headerLine = "[" + std::string(section) + "]";
    const bool appendSection = !replacedInPlace && !insertAt;

    std::string out;
    out.reserve(content.size() + keyLine.size() + headerLine.size() + 8);
    // Runs one step past the last line, because insertAt equals lines.size() when the section ends
    // the text.
    for (std::size_t i = 0; i <= lines.size(); ++i) {
        if (insertAt && *insertAt == i) out.append(keyLine).append("\r\n");
        if (i < lines.size()) out.append(lines[i]).append("\r\n");
    }
    if (appendSection) out.append(headerLine).append("\r\n").append(keyLine).append("\r\n");
    return out;
}

// The whole text has to be a number: "-1", "+5" and "0x10" are true, "0" and "1x" are false. A
// decimal outside the signed 32-bit range is false too, as from_chars reports an error for it.
bool iniValueIsTrue(std::string_view value) {
    const char* const end = value.data() + value.size();
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        // Hexadecimal takes all 32 bits, as a signed integer read from "$FFFFFFFF" does.
        std::uint32_t parsed = 0;
        const auto [ptr, ec] = std::from_chars(value.data() + 2, end, parsed, 16);
        return ec == std::errc() && ptr == end && parsed != 0;
    }
    if (!value.empty() && value.front() == '+') {
        value.remove_prefix(1);
        // from_chars accepts '-' but not '+', so the plus is removed by hand; without this check
        // "+-5" would then read as -5.
        if (!value.empty() && value.front() == '-') return false;
    }
    std::int32_t parsed = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), end, parsed, 10);
    return ec == std::errc() && ptr == end && !value.empty() && parsed != 0;
}

IniFile::IniFile(std::filesystem::path path, WriteBackRule& writeBack) : IniFile(std::move(path)) {
    writeBack_ = &writeBack;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    // Fixed now, so that a later change of the working directory moves nothing.
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path_, ec);
    // On an error the path stays as it was given.
    if (!ec) path_ = absolute.lexically_normal();
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(
    std::string_view section,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    const auto fail = [this]() -> void {
        throw IniWriteError("In " + utf8FromPath(path_) + " kann nicht geschrieben werden");
    };

    // The lock needs a file of its own: the update renames a new file over path_, so a lock on
    // path_ itself would stay with the old file and not stop the next writer.
    std::filesystem::path lockPath = path_;
    lockPath += ".lock";
    const ExclusiveFileLock lock(lockPath);
    if (!lock.held()) fail();

    bool missing = false;
    auto current = readWholeFile(path_, missing);
    // Rewriting a file we could not read would throw away its content.
    if (!current && !missing) fail();

    // A missing file counts as empty text, so the first write creates it.
    std::string updated = current.value_or(std::string());
    // Each pass works on the result of the one before, so a section added for the first key is
    // found for the second, and a key given twice ends with its later value.
    for (const auto& [key, value] : values) updated = iniWriteValue(updated, section, key, value);

    WriteBackRule always;
    if (!replaceFileContent(path_, updated, writeBack_ != nullptr ? *writeBack_ : always)) fail();
}

void IniFile::writeInteger(std::string_view section, std::string_view key, std::int32_t value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    // Stored in a form that iniValueIsTrue reads back to the same value.
    writeString(section, key, value ? "1" : "0");
}

// Missing file, failed read and exception all end in an empty snapshot, whereas writeStrings has
// to keep missing and unreadable apart.
IniSnapshot IniFile::snapshot() const {
    try {
        bool missing = false;
        auto content = readWholeFile(path_, missing);
        if (!content) return {};
        return IniSnapshot(std::move(*content));
    } catch (...) {
        return {};
    }
}

std::string IniSnapshot::readString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue) const {
    try {
        if (!content_) return std::string(defaultValue);
        return iniReadValue(*content_, section, key, defaultValue);
    } catch (...) {
        return std::string(defaultValue);
    }
}

bool IniSnapshot::readBool(std::string_view section, std::string_view key,
                           bool defaultValue) const {
    try {
        if (!content_) return defaultValue;
        // lookup, unlike iniReadValue, tells an absent key from an empty one: the first gives the
        // default, the second false.
        const auto value = lookup(*content_, section, key);
        if (!value) return defaultValue;
        return iniValueIsTrue(stripQuotes(*value));
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace tessaly
