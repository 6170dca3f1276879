#include "platform/windows/win_shell.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "platform/windows/wide_text.h"
#include "ports/install_dir.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isBareName(const std::wstring& file) {
    return file.find_first_of(L"\\/:") == std::wstring::npos;
}

// The file as the shell is given it: a bare name found in `workDir` or beside
// the programs becomes that full path; anything else is passed on unchanged.
std::wstring resolve(const std::wstring& file, const fs::path& workDir) {
    if (!isBareName(file)) return file;
    for (const fs::path& dir : {workDir, installDir()}) {
        if (dir.empty()) continue;
        const fs::path candidate = dir / file;
        if (fileExists(candidate)) return candidate.wstring();
    }
    return file;
}

// Starts `file` as the shell's "open" does; empty, or why nothing started.
// With `process`, it receives the started process's handle (null when the
// shell handed the file to a program that was running already).
std::error_code execute(const std::string& file, const std::string& params, const fs::path& workDir,
                        HANDLE* process = nullptr) {
    if (file.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    std::error_code ec;
    const fs::path dir = workDir.empty() ? fs::path() : fs::absolute(workDir, ec);
    if (ec) return ec;
    const std::wstring wideFile = resolve(widen(file), dir);
    const std::wstring wideParams = widen(params);
    const std::wstring wideDir = dir.wstring();

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask =
        SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpVerb = L"open";
    info.lpFile = wideFile.c_str();
    info.lpParameters = wideParams.empty() ? nullptr : wideParams.c_str();
    info.lpDirectory = wideDir.empty() ? nullptr : wideDir.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        return {static_cast<int>(error), std::system_category()};
    }
    if (process != nullptr) *process = info.hProcess;
    return {};
}

}  // namespace

WinShell::WinShell(EventPump& pump, Clock& clock) : pump_(pump), clock_(clock) {}

std::error_code WinShell::open(const std::string& file, const std::string& params,
                               const fs::path& workDir) {
    return execute(file, params, workDir);
}

std::future<int> WinShell::openWatched(const std::string& file, const std::string& params,
                                       const fs::path& workDir) {
    HANDLE process = nullptr;
    if (execute(file, params, workDir, &process) || process == nullptr) return {};
    std::promise<int> exit;
    std::future<int> watch = exit.get_future();
    try {
        std::thread([process, exit = std::move(exit)]() mutable {
            WaitForSingleObject(process, INFINITE);
            DWORD code = 0;
            exit.set_value(GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1);
            CloseHandle(process);
        }).detach();
    } catch (const std::system_error&) {
        CloseHandle(process);
        return {};
    }
    return watch;
}

bool WinShell::startAndWait(const std::string& file, const std::string& params,
                            const fs::path& workDir) {
    // The scripts the recorders wait for lie beside the programs; a recording
    // in another folder must still find them there.
    const fs::path name = fs::path(widen(file));
    const bool bare = isBareName(name.wstring());
    if (!fileExists(workDir / name) &&
        !(bare && !file.empty() && fileExists(installDir() / name))) {
        return false;
    }
    HANDLE process = nullptr;
    if (execute(file, params, workDir, &process) || process == nullptr) return false;
    (void)waitWhilePumping(process, std::nullopt);
    CloseHandle(process);
    return true;
}

Shell::RunResult WinShell::runAndWait(const std::string& file, const std::string& params,
                                      const fs::path& workDir, std::chrono::milliseconds timeout) {
    // The shell's start gives the caller no pipe to the child's console, so
    // on Windows the result carries the exit status without the output.
    RunResult result;
    HANDLE process = nullptr;
    if (execute(file, params, workDir, &process) || process == nullptr) {
        result.end = RunResult::End::NotStarted;
        return result;
    }
    const auto rounds =
        static_cast<int>((timeout + kPollInterval - std::chrono::milliseconds(1)) / kPollInterval);
    result.end = waitWhilePumping(process, rounds);
    DWORD code = 0;
    if (result.end == RunResult::End::Exited && GetExitCodeProcess(process, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(process);
    return result;
}

Shell::RunResult::End WinShell::waitWhilePumping(void* process, std::optional<int> rounds) {
    for (int round = 0;; ++round) {
        pump_.processMessages();
        clock_.sleepFor(kPollInterval);
        // The handle is signalled when the process has ended; its exit code
        // alone cannot tell a process that returned STILL_ACTIVE (259).
        if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return RunResult::End::Exited;
        // When the program is closing or the bound is reached, the child is
        // left running.
        if (pump_.terminated()) return RunResult::End::Closing;
        if (rounds && round + 1 >= *rounds) return RunResult::End::TimedOut;
    }
}

}  // namespace tessaly
