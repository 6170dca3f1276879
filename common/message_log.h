#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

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
bool appendMessageLog(const std::filesystem::path& folder, std::string_view title,
                      std::string_view text);

}  // namespace tessaly
