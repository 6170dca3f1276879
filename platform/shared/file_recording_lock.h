#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>

#include "ports/recording_lock.h"

namespace tessaly {

// An exclusive lock on a lock file (flock(2); LockFileEx on Windows, in
// platform/windows/); the system drops it when the process ends.
class FileRecordingLock final : public RecordingLock {
public:
    explicit FileRecordingLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~FileRecordingLock() override { release(); }
    FileRecordingLock(const FileRecordingLock&) = delete;
    FileRecordingLock& operator=(const FileRecordingLock&) = delete;

    [[nodiscard]] bool acquire() override;
    void release() override;

private:
    std::filesystem::path file_;
    // The open lock file while held: a descriptor, or a HANDLE on Windows.
    std::intptr_t handle_ = -1;
};

}  // namespace tessaly
