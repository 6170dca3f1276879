/*
 * Does file work directly through Linux calls: reading whole, creating, naming, replacing,
 * appending and locking. A new file either takes its name at creation, or stays nameless while it
 * is written and gets its name from a later call. Failures come back as return values, and the
 * bool out-parameters single out the one errno a caller may want to handle differently.
 * Descriptors are opened with O_CLOEXEC, so programs started from here do not inherit them.
 */
#include "ports/shared_file_io.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly {
std::optional<std::string> readWholeFile(const std::filesystem::path& path, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only an absent file counts as missing; one that exists but may not be read returns
        // nullopt with `missing` false.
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

std::FILE* createNewFile(const std::filesystem::path& path, bool& exists) {
    // Unlike mkstemp, open() applies the umask to 0666.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    exists = fd < 0 && errno == EEXIST;
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        ::unlink(path.c_str());
    }
    return stream;
}

std::FILE* createUnnamedFile(const std::filesystem::path& folder) {
    // O_EXCL is left out because with O_TMPFILE it would forbid linking the file to a name later.
    // An empty folder, as the parent of a bare file name is, means the current one.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

bool nameUnnamedFile(std::FILE* stream, const std::filesystem::path& path, bool& exists) {
    // The /proc entry is a symbolic link to the open file, so AT_SYMLINK_FOLLOW is needed to link
    // the file and not the entry. linkat does not replace an existing name; that case sets
    // `exists`.
    const std::string self = "/proc/self/fd/" + std::to_string(::fileno(stream));
    const bool named =
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    exists = !named && errno == EEXIST;
    return named;
}

Moved moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to,
                   bool mayExchange) {
    struct stat existing {};
    // lstat does not follow links, so a symbolic link at `to` is no regular file here and is
    // itself replaced by the plain rename. That rename also serves when `to` is absent or the
    // exchange fails.
    if (mayExchange && ::lstat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        (void)::unlink(from.c_str());  // the old content
        return Moved::Exchanged;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? Moved::Renamed : Moved::Failed;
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
    // A short write returns false although part of the text is then in the file.
    return written == static_cast<ssize_t>(text.size());
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    int rc;
    do {
        // Waits without a time limit for another holder; a signal only restarts the wait.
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
