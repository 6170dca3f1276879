#include "platform/windows/win_recording_lock.h"

#include <windows.h>

namespace tessaly {

bool WinRecordingLock::acquire() {
    if (handle_ != nullptr) return true;
    const HANDLE file = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A lock file that cannot be made must not stop a recording.
    if (file == INVALID_HANDLE_VALUE) return true;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole)) {
        CloseHandle(file);
        return false;
    }
    handle_ = file;
    return true;
}

void WinRecordingLock::release() {
    if (handle_ == nullptr) return;
    // Closing the file releases its lock.
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

}  // namespace tessaly
