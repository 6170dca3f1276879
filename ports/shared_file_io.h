#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The operating-system side of the files several programs share: whole-file
// reads, an exclusive lock between processes, creating, naming and moving the
// files a FileReplacement is made of, and appending one line. One implementation per
// system (platform/posix/ and platform/windows/, shared_file_io.cpp).
namespace tessaly {

// The whole content, or nullopt when it cannot be read; `missing` then tells
// whether the file (or its folder) does not exist.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path& path,
                                                       bool& missing);

// Creates `path` and opens it for binary writing, only when nothing of that
// name exists; nullptr otherwise, with `exists` telling whether that was why.
// The new file gets the usual permissions of the files the program makes.
[[nodiscard]] std::FILE* createNewFile(const std::filesystem::path& path, bool& exists);

// Creates a file without a name in `folder`, open for binary writing, where
// the file system has such files; nullptr otherwise.
[[nodiscard]] std::FILE* createUnnamedFile(const std::filesystem::path& folder);

// Gives the unnamed file open as `stream` the name `path`, only when nothing
// of that name exists; false otherwise, with `exists` telling whether that
// was why.
[[nodiscard]] bool nameUnnamedFile(std::FILE* stream, const std::filesystem::path& path,
                                   bool& exists);

// How moveFileOver put a file in its place.
enum class Moved {
    Failed,
    // Renamed over the target; where the system writes a file renamed over
    // another back to the disk first (ext4), it has done so.
    Renamed,
    // The names of the two files exchanged and the old content removed: just
    // as atomic for readers, not written back first.
    Exchanged,
};

// Moves `from` over `to` in one step, replacing it. With `mayExchange`, an
// existing regular file `to` only exchanges its name with `from` where the
// system can do that.
[[nodiscard]] Moved moveFileOver(const std::filesystem::path& from, const std::filesystem::path& to,
                                 bool mayExchange);

// Appends the lines `text` with a single write to `path` opened for appending
// (created when missing), so texts appended by several processes at once
// never interleave. False when it cannot be written whole. On Windows as the
// system's text files are: a new file starts with the UTF-8 byte order mark,
// and lines end in CR LF.
[[nodiscard]] bool appendToFile(const std::filesystem::path& path, std::string_view text);

// An exclusive lock on `lockPath` (created when missing), held for the life of
// the object; waits while another process or object holds it.
class ExclusiveFileLock {
public:
    explicit ExclusiveFileLock(const std::filesystem::path& lockPath);
    ~ExclusiveFileLock();
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

    [[nodiscard]] bool held() const { return held_; }

private:
    std::intptr_t handle_ = -1;
    bool held_ = false;
};

}  // namespace tessaly
