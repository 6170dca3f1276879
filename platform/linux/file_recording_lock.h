#pragma once

#include <filesystem>
#include <utility>

#include "ports/recording_lock.h"

namespace tessaly {

// An exclusive flock(2) on a lock file; the system drops it when the process ends.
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
    int fd_ = -1;
};

}  // namespace tessaly
