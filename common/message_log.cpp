#include "common/message_log.h"

#include "common/local_time.h"
#include "ports/shared_file_io.h"

namespace tessaly {
namespace {

void appendOneLine(std::string& out, std::string_view text) {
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

bool appendMessageLog(const std::filesystem::path& folder, std::string_view title,
                      std::string_view text) {
    const std::string line = messageLogLine(std::chrono::system_clock::now(), title, text);
    return appendToFile(folder / kMessageLogFileName, line);
}

}  // namespace tessaly
