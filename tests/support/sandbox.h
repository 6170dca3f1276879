#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tessaly::test {

// A fresh temporary folder, removed with everything in it when the test ends.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& p) const {
        return path_ / p;
    }

private:
    std::filesystem::path path_;
};

// The beginning of every sandbox folder's name; each system's support file
// gives its own.
[[nodiscard]] std::string_view sandboxFolderPrefix();

[[nodiscard]] std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view content);

// The moment of a local date and time (month 1..12).
[[nodiscard]] std::chrono::system_clock::time_point localTime(int year, int month, int day,
                                                              int hour, int minute, int second);

// Polls `predicate` every 20 ms until it holds or `timeout` has passed.
[[nodiscard]] bool waitFor(const std::function<bool()>& predicate,
                           std::chrono::milliseconds timeout);

// Makes the current directory `dir` for the life of the object.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path previous_;
};

}  // namespace tessaly::test
