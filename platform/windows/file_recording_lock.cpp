#include "platform/shared/file_recording_lock.h"

#include <windows.h>

namespace tessaly {

bool FileRecordingLock::acquire() {
    if (handle_ != -1) return true;
    // Hidden, as Explorer should not offer it among the user's files.
    const HANDLE file = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    // A lock file that cannot be made must not stop a recording.
    if (file == INVALID_HANDLE_VALUE) return true;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void FileRecordingLock::release() {
    if (handle_ == -1) return;
    // Closing the file releases its lock.
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

}  // namespace tessaly
