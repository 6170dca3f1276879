/*
 * Reads, replaces, appends to and locks files with POSIX calls, reporting failure through results
 * instead of error codes. A replacement is written to a ".tmp" file beside the target and renamed
 * over it, so whoever opens the target gets either the old or the new content. That temporary name
 * is the same for every writer of a file, so writers have to exclude each other, for which the
 * lock class serves.
 */
#include "common/locked_file.h"

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaly {
namespace {

// write may take only part of the data, so the loop drops what was written and goes on with the
// rest.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as missing, so a caller can treat an absent file as empty and still
        // stop at one it may not read.
        missing = errno == ENOENT;
        return std::nullopt;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return content;
}

bool replaceFileContent(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = writeAll(fd, content);
    // close can report a write error late, so its result counts too. After any failure the target
    // is untouched and the temporary file is removed.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool appendToFile(const std::filesystem::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // O_APPEND places each write at the end as one unit; a short write is not
    // retried, since a second write could land after another process's text.
    ssize_t written = -1;
    do {
        written = ::write(fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == static_cast<ssize_t>(text.size());
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    int rc;
    do {
        // Waits until the current holder lets go. The lock belongs to this open file, so two locks
        // within one process exclude each other as well.
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
    held_ = true;
}

ExclusiveFileLock::~ExclusiveFileLock() {
    if (held_) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace tessaly
