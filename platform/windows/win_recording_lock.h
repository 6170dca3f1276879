#pragma once

#include <filesystem>
#include <utility>

#include "ports/recording_lock.h"

namespace tessaly {

// An exclusive LockFileEx on a lock file; the system drops it when the process
// ends.
class WinRecordingLock final : public RecordingLock {
public:
    explicit WinRecordingLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~WinRecordingLock() override { release(); }
    WinRecordingLock(const WinRecordingLock&) = delete;
    WinRecordingLock& operator=(const WinRecordingLock&) = delete;

    [[nodiscard]] bool acquire() override;
    void release() override;

private:
    std::filesystem::path file_;
    void* handle_ = nullptr;  // the open lock file while held
};

}  // namespace tessaly
