#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "common/utf8_path.h"
#include "ports/shell.h"

namespace tessaly {

// The one folder a recording lives in: its files are named below it, and the
// programs and scripts of a recording start in it. Nothing of a recording
// depends on the process's current directory.
class RecordingFolder {
public:
    RecordingFolder(std::filesystem::path folder, Shell& shell)
        : folder_(std::move(folder)), shell_(shell) {}

    [[nodiscard]] const std::filesystem::path& path() const { return folder_; }
    // `name` (a relative name such as "EinzelteileMorv/0001.ts") within the folder.
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const {
        return folder_ / pathFromUtf8(name);
    }
    // The shell's "open" with the folder as working directory.
    void open(const std::string& file, const std::string& params) {
        shell_.open(file, params, folder_);
    }
    // The shell's watched "open" with the folder as working directory.
    [[nodiscard]] std::future<int> openWatched(const std::string& file, const std::string& params) {
        return shell_.openWatched(file, params, folder_);
    }
    // The shell's waiting start with the folder as working directory.
    [[nodiscard]] bool startAndWait(const std::string& file, const std::string& params) {
        return shell_.startAndWait(file, params, folder_);
    }
    // The shell's bytes for a batch file's text.
    [[nodiscard]] std::optional<std::string> batchFileText(std::string_view text) const {
        return shell_.batchFileText(text);
    }
    // The shell's bounded start that reports the child's end and output.
    [[nodiscard]] Shell::RunResult runAndWait(const std::string& file, const std::string& params,
                                              std::chrono::milliseconds timeout) {
        return shell_.runAndWait(file, params, folder_, timeout);
    }

private:
    std::filesystem::path folder_;
    Shell& shell_;
};

}  // namespace tessaly
