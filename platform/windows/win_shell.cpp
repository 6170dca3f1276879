#include "platform/windows/win_shell.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs

#include "platform/windows/wide_text.h"
#include "ports/install_dir.h"

namespace tessaly {

namespace fs = std::filesystem;

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);
// A child's collected output beyond this is dropped: a message, not a log.
constexpr std::size_t kMaxOutput = 64 * 1024;

bool fileExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isBareName(const std::wstring& file) {
    return file.find_first_of(L"\\/:") == std::wstring::npos;
}

std::wstring environmentVariable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The folders of PATH in their order; quotes around an entry are dropped.
std::vector<fs::path> pathFolders() {
    std::vector<fs::path> folders;
    const std::wstring path = environmentVariable(L"PATH");
    for (std::size_t start = 0; start < path.size();) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring entry = path.substr(start, end - start);
        std::erase(entry, L'"');
        if (!entry.empty()) folders.emplace_back(std::move(entry));
        start = end + 1;
    }
    return folders;
}

bool isBatchFile(const std::wstring& file) {
    const auto endsWith = [&file](std::wstring_view end) {
        return file.size() >= end.size() &&
               _wcsicmp(file.c_str() + file.size() - end.size(), end.data()) == 0;
    };
    return endsWith(L".cmd") || endsWith(L".bat");
}

// The command line that starts `program` with `params` as the shell's "open"
// does: a batch file in the command interpreter, "/s /c" taking everything
// between the first and the last quote as the command, "/q" keeping the
// commands it runs out of the output.
std::wstring commandLine(const std::wstring& program, const std::wstring& params) {
    std::wstring line = L"\"" + program + L"\"";
    if (!params.empty()) line += L" " + params;
    if (!isBatchFile(program)) return line;
    std::wstring system(MAX_PATH, L'\0');
    system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
    return L"\"" + (fs::path(system) / L"cmd.exe").wstring() + L"\" /d /q /s /c \"" + line + L"\"";
}

// Closes a kernel handle when it goes out of scope.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    [[nodiscard]] HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Reads what waits in `pipe` without blocking; keeps at most kMaxOutput.
void drain(HANDLE pipe, std::string& output) {
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string chunk(available, '\0');
        DWORD read = 0;
        if (!ReadFile(pipe, chunk.data(), available, &read, nullptr) || read == 0) return;
        output.append(chunk, 0, std::min<std::size_t>(read, kMaxOutput - output.size()));
    }
}

}  // namespace

std::vector<fs::path> programFilesFolders(std::wstring_view subfolder) {
    std::vector<fs::path> folders;
    for (const wchar_t* name : {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)"}) {
        const std::wstring base = environmentVariable(name);
        if (base.empty()) continue;
        fs::path folder = fs::path(base) / subfolder;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

WinShell::WinShell(EventPump& pump, Clock& clock, std::vector<fs::path> programFolders)
    : pump_(pump), clock_(clock), programFolders_(std::move(programFolders)) {}

std::wstring WinShell::resolve(const std::wstring& file, const fs::path& workDir) const {
    if (!isBareName(file)) return file;
    std::vector<fs::path> folders{workDir, installDir()};
    const std::vector<fs::path> path = pathFolders();
    folders.insert(folders.end(), path.begin(), path.end());
    folders.insert(folders.end(), programFolders_.begin(), programFolders_.end());
    for (const fs::path& dir : folders) {
        if (dir.empty()) continue;
        const fs::path candidate = dir / file;
        if (fileExists(candidate)) return candidate.wstring();
    }
    return file;
}

std::error_code WinShell::execute(const std::string& file, const std::string& params,
                                  const fs::path& workDir, void** process) const {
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

std::optional<std::string> WinShell::batchFileText(std::string_view text) const {
    return toCodePage(text, GetOEMCP());
}

Shell::RunResult WinShell::runAndWait(const std::string& file, const std::string& params,
                                      const fs::path& workDir, std::chrono::milliseconds timeout) {
    RunResult result;
    result.end = RunResult::End::NotStarted;
    std::error_code ec;
    const fs::path dir = workDir.empty() ? fs::path() : fs::absolute(workDir, ec);
    if (file.empty() || ec) return result;
    std::wstring command = commandLine(resolve(widen(file), dir), widen(params));

    // The child writes into a pipe and reads an empty input, so a question
    // it asks ends at once instead of waiting for an answer nobody sees.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    OwnedHandle output;
    OwnedHandle childOutput;
    if (!CreatePipe(output.out(), childOutput.out(), &inherited, kMaxOutput)) return result;
    SetHandleInformation(output.get(), HANDLE_FLAG_INHERIT, 0);
    OwnedHandle childInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.get();
    startup.hStdOutput = childOutput.get();
    startup.hStdError = childOutput.get();
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       dir.empty() ? nullptr : dir.c_str(), &startup, &child) != 0;
    // Only the child holds the writing end now: the pipe ends with it.
    childOutput.reset();
    childInput.reset();
    if (!started) return result;
    CloseHandle(child.hThread);
    const OwnedHandle process(child.hProcess);

    std::string collected;
    const auto rounds =
        static_cast<int>((timeout + kPollInterval - std::chrono::milliseconds(1)) / kPollInterval);
    result.end = waitWhilePumping(process.get(), rounds, [&] { drain(output.get(), collected); });
    drain(output.get(), collected);
    DWORD code = 0;
    if (result.end == RunResult::End::Exited && GetExitCodeProcess(process.get(), &code)) {
        result.exitCode = static_cast<int>(code);
    }
    // Console programs write in the console's code page, which a new
    // console takes from the system (the OEM code page).
    result.output = fromCodePage(collected, GetOEMCP());
    return result;
}

Shell::RunResult::End WinShell::waitWhilePumping(void* process, std::optional<int> rounds,
                                                 const std::function<void()>& poll) {
    for (int round = 0;; ++round) {
        pump_.processMessages();
        clock_.sleepFor(kPollInterval);
        if (poll) poll();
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
