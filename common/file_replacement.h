#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "ports/clock.h"

namespace tessaly {

// Whether a replacement is written back to the disk before it takes its
// target's place. Written back, a replacement survives a power loss (a
// recording resumes from Stat.ini); on ext4 that takes about 0.1 ms, and a
// catch-up rewrites Stat.ini after every part, many times a second. Made
// with a clock, the rule lets a replacement within `interval` of the last
// written-back one only exchange the names (just as atomic for readers, not
// written back first); made without, every replacement is written back.
class WriteBackRule {
public:
    WriteBackRule() = default;
    WriteBackRule(const Clock& clock, std::chrono::milliseconds interval)
        : clock_(&clock), interval_(interval) {}
    WriteBackRule(const WriteBackRule&) = delete;
    WriteBackRule& operator=(const WriteBackRule&) = delete;

    // Whether the next replacement may skip the write-back.
    [[nodiscard]] bool mayExchange() const;
    // A replacement was written back now.
    void writtenBack();

private:
    const Clock* clock_ = nullptr;
    std::chrono::milliseconds interval_{0};
    // Since the clock's epoch; none yet while it holds the epoch itself.
    std::atomic<Clock::TimePoint::rep> lastWrittenBack_{0};
    std::atomic<bool> any_{false};
};

// How the new file of a FileReplacement is made.
struct ReplacementOptions {
    // Where the file system has files without a name, the new file has none
    // until commit(), so a process killed meanwhile leaves nothing behind.
    bool unnamed = false;
    // > 0: the stream's buffer.
    std::size_t bufferSize = 0;
};

// A new file beside `target`, "<target>.part-XXXXXX" (or, when asked for and
// possible, without a name), that takes the target's place in one step: a
// reader of the target sees its old content or the new, never a part.
// Dropped without commit(), the new file is removed and the target stays as
// it was. The new file gets the usual 0666 & ~umask permissions, like any
// other file the program makes.
class FileReplacement {
public:
    FileReplacement(std::filesystem::path target, WriteBackRule& writeBack,
                    ReplacementOptions options = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the new file could not be made; nothing else works then.
    [[nodiscard]] bool isOpen() const { return stream_ != nullptr; }
    // For writing the new content.
    [[nodiscard]] std::FILE* stream() const { return stream_; }
    // The new file, for a program that writes it by name; empty while it
    // has no name.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Closes the new file and puts it in the target's place. False, with the
    // new file removed, when a write, the close or the move failed.
    [[nodiscard]] bool commit();

private:
    void discard();
    // Names the unnamed new file: the target when there is none yet, else a
    // free "<target>.part-XXXXXX" in `path_`.
    [[nodiscard]] bool nameUnnamed();

    std::filesystem::path target_;
    WriteBackRule& writeBack_;
    std::filesystem::path path_;
    std::FILE* stream_ = nullptr;
};

// Replaces `target` with exactly `content` through a FileReplacement under
// `writeBack`. False when it cannot be written.
[[nodiscard]] bool replaceFileContent(const std::filesystem::path& target, std::string_view content,
                                      WriteBackRule& writeBack);
// The same, written back.
[[nodiscard]] bool replaceFileContent(const std::filesystem::path& target,
                                      std::string_view content);

}  // namespace tessaly
