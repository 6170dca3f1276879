#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "common/file_replacement.h"

namespace tessaly {

// Raised when a write cannot reach the file; the message is
// "In <full path> kann nicht geschrieben werden".
class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The content of an initialisation file as read at one moment, for several
// reads that belong together (a monitor's one poll): the file is read once,
// and all values come from the same state of it. A file that could not be
// read gives every default.
class IniSnapshot {
public:
    IniSnapshot() = default;
    explicit IniSnapshot(std::string content) : content_(std::move(content)) {}

    // Never fail: a missing file, section or key gives `defaultValue`. A value
    // that is present reads with its quotes stripped; as a boolean it is true
    // exactly when iniValueIsTrue holds (so empty or no integer is false).
    [[nodiscard]] std::string readString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const;
    [[nodiscard]] bool readBool(std::string_view section, std::string_view key,
                                bool defaultValue) const;

private:
    std::optional<std::string> content_;
};

// An initialisation file with the Windows private-profile rules. Nothing is
// cached: every read parses the file anew, every write is one complete update
// under an exclusive lock on "<file>.lock", written to a new file and renamed
// over the old one, so concurrent writers of different keys lose nothing and
// readers never see a half-written file. Making the object touches nothing.
class IniFile {
public:
    // Every update written back to the disk.
    explicit IniFile(std::filesystem::path path);
    // Updates written back as `writeBack` says (it outlives the object).
    IniFile(std::filesystem::path path, WriteBackRule& writeBack);

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    // Several keys of one section in one update: the file ends as the same
    // writes one by one would leave it, and a reader sees all or none of them.
    void writeStrings(std::string_view section,
                      std::initializer_list<std::pair<std::string_view, std::string_view>> values);
    void writeInteger(std::string_view section, std::string_view key, std::int32_t value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    // Each read as IniSnapshot's, on the file as it is now.
    [[nodiscard]] IniSnapshot snapshot() const;
    [[nodiscard]] std::string readString(std::string_view section, std::string_view key,
                                         std::string_view defaultValue) const {
        return snapshot().readString(section, key, defaultValue);
    }
    [[nodiscard]] bool readBool(std::string_view section, std::string_view key,
                                bool defaultValue) const {
        return snapshot().readBool(section, key, defaultValue);
    }

private:
    std::filesystem::path path_;
    WriteBackRule* writeBack_ = nullptr;
};

// The parsing rules on text already in memory (used by IniFile and by tests).
[[nodiscard]] std::string iniReadValue(std::string_view content, std::string_view section,
                                       std::string_view key, std::string_view defaultValue);
// Returns `content` with the key set by the write rules; new lines end in CRLF.
[[nodiscard]] std::string iniWriteValue(std::string_view content, std::string_view section,
                                        std::string_view key, std::string_view value);
// True for a nonzero integer (decimal, or hexadecimal after "0x").
[[nodiscard]] bool iniValueIsTrue(std::string_view value);

}  // namespace tessaly
