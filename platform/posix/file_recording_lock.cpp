#include "platform/shared/file_recording_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tessaly {

bool FileRecordingLock::acquire() {
    if (handle_ >= 0) return true;
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that cannot be made must not stop a recording.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

void FileRecordingLock::release() {
    if (handle_ < 0) return;
    ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace tessaly
