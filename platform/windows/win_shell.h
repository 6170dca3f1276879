#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/shell.h"

namespace tessaly {

// The folders "<Program Files>\<subfolder>" of this Windows (64-bit and 32-bit
// programs), where installers put their programs.
[[nodiscard]] std::vector<std::filesystem::path> programFilesFolders(std::wstring_view subfolder);

// The Windows shell's "open" (ShellExecuteExW). A bare name is looked for in
// the working folder, beside the programs, on PATH, then in `programFolders`;
// one found nowhere is left to the shell's own search. So "mkvmerge.exe"
// beside the programs wins over one on PATH, and that over an installed one.
class WinShell final : public Shell {
public:
    // The waiting start polls the process every 100 ms of `clock`.
    WinShell(EventPump& pump, Clock& clock, std::vector<std::filesystem::path> programFolders = {});

    std::error_code open(const std::string& file, const std::string& params,
                         const std::filesystem::path& workDir) override;
    [[nodiscard]] std::future<int> openWatched(const std::string& file, const std::string& params,
                                               const std::filesystem::path& workDir) override;
    [[nodiscard]] bool startAndWait(const std::string& file, const std::string& params,
                                    const std::filesystem::path& workDir) override;
    // In the console's code page (the OEM code page), which the command
    // interpreter reads batch files in.
    [[nodiscard]] std::optional<std::string> batchFileText(std::string_view text) const override;
    // Without a console window of its own: what the child writes goes to a
    // pipe, read as text in the console's code page. A batch file runs in
    // the command interpreter.
    [[nodiscard]] RunResult runAndWait(const std::string& file, const std::string& params,
                                       const std::filesystem::path& workDir,
                                       std::chrono::milliseconds timeout) override;

private:
    // Starts `file` as the shell's "open" does; empty, or why nothing
    // started. With `process`, it receives the started process's handle.
    std::error_code execute(const std::string& file, const std::string& params,
                            const std::filesystem::path& workDir, void** process = nullptr) const;
    // The file as it is started: a bare name found in one of the folders
    // becomes that full path; anything else stays as it is.
    [[nodiscard]] std::wstring resolve(const std::wstring& file,
                                       const std::filesystem::path& workDir) const;
    // Polls the process while the window's events are handled, until it
    // ends, the program closes, or after `rounds` poll intervals when given;
    // `poll` runs in every round.
    RunResult::End waitWhilePumping(void* process, std::optional<int> rounds,
                                    const std::function<void()>& poll = {});

    EventPump& pump_;
    Clock& clock_;
    std::vector<std::filesystem::path> programFolders_;
};

}  // namespace tessaly
