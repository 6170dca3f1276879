#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace tessaly {

// A new file beside `target`, "<target>.part-XXXXXX", that takes the target's
// place in one step: a reader of the target sees its old content or the new,
// never a part. Dropped without commit(), the new file is removed and the
// target stays as it was. The new file gets the usual 0666 & ~umask
// permissions, like any other file the program makes.
class FileReplacement {
public:
    // `bufferSize` > 0: the stream's buffer.
    explicit FileReplacement(std::filesystem::path target, std::size_t bufferSize = 0);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the new file could not be made; nothing else works then.
    [[nodiscard]] bool isOpen() const { return stream_ != nullptr; }
    // For writing the new content.
    [[nodiscard]] std::FILE* stream() const { return stream_; }
    // The new file, for a program that writes it by name.
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

    // Closes the new file and renames it over the target. False, with the
    // new file removed, when a write, the close or the rename failed.
    [[nodiscard]] bool commit();

private:
    void discard();

    std::filesystem::path target_;
    std::filesystem::path path_;
    std::FILE* stream_ = nullptr;
};

// Replaces `target` with exactly `content` through a FileReplacement. False
// when it cannot be written.
[[nodiscard]] bool replaceFileContent(const std::filesystem::path& target,
                                      std::string_view content);

}  // namespace tessaly
