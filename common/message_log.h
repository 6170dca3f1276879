#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "ports/clock.h"
#include "ports/message_log.h"

namespace tessaly {

// Every message a program shows is also kept in this file beside the programs,
// so that what happened during an unattended recording can be read later.
inline constexpr std::string_view kMessageLogFileName = "Meldungen.txt";

// "2026-12-15 21:30:05 Morv Tessaly: text\n" in local time; line breaks in
// `title` and `text` become blanks, so one message is one line.
[[nodiscard]] std::string messageLogLine(std::chrono::system_clock::time_point when,
                                         std::string_view title, std::string_view text);

// Appends the message's line to `folder`/Meldungen.txt (created when missing)
// with a single write to a file opened for appending, so lines written by
// several processes at once never interleave. False when it cannot be written.
bool appendMessageLog(const std::filesystem::path& folder,
                      std::chrono::system_clock::time_point when, std::string_view title,
                      std::string_view text);

// Appends to "Meldungen.txt" in `folder`, each line with the clock's date and
// time and `title`. A line that cannot be appended (a full disk, a folder that
// cannot be written) goes to `unlogged`, which shows it some other way.
class FileMessageLog final : public MessageLog {
public:
    using Unlogged = std::function<void(const std::string& text)>;
    FileMessageLog(std::filesystem::path folder, std::string title, const Clock& clock,
                   Unlogged unlogged);
    void append(const std::string& text) override;

private:
    std::filesystem::path folder_;
    std::string title_;
    const Clock& clock_;
    Unlogged unlogged_;
};

}  // namespace tessaly
