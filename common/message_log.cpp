/*
 * Builds one line per message and appends it to the log file in one call. FileMessageLog adds the
 * time from its clock and its title, and hands a message the file did not take to the callback.
 */
#include "common/message_log.h"

#include <utility>

#include "common/local_time.h"
#include "ports/shared_file_io.h"

namespace tessaly {
namespace {

void appendOneLine(std::string& out, std::string_view text) {
    // CR and LF are replaced one by one, so a CRLF becomes two blanks.
    for (const char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
}

}  // namespace

std::string messageLogLine(std::chrono::system_clock::time_point when, std::string_view title,
                           std::string_view text) {
    std::string line = localTimestamp(std::chrono::system_clock::to_time_t(when)) + " ";
    appendOneLine(line, title);
    line += ": ";
    appendOneLine(line, text);
    line += '\n';
    return line;
}

bool appendMessageLog(const std::filesystem::path& folder,
                      std::chrono::system_clock::time_point when, std::string_view title,
                      std::string_view text) {
    return appendToFile(folder / kMessageLogFileName, messageLogLine(when, title, text));
}

// The clock is held by reference and has to outlive the log.
FileMessageLog::FileMessageLog(std::filesystem::path folder, std::string title, const Clock& clock,
                               Unlogged unlogged)
    : folder_(std::move(folder)),
      title_(std::move(title)),
      clock_(clock),
      unlogged_(std::move(unlogged)) {}

// The callback gets the bare text without time and title. An empty callback is skipped, since
// calling it would throw.
void FileMessageLog::append(const std::string& text) {
    // A log that cannot be written must not end a recording, nor lose what it says.
    if (!appendMessageLog(folder_, clock_.wallTime(), title_, text) && unlogged_) unlogged_(text);
}

}  // namespace tessaly
