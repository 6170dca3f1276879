#include "common/message_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/local_time.h"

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
    const std::filesystem::path file = folder / kMessageLogFileName;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // O_APPEND places each write at the end as one unit; a short write is not
    // retried, since a second write could land after another process's line.
    ssize_t written = -1;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == static_cast<ssize_t>(line.size());
}

}  // namespace tessaly
