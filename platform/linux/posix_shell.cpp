#include "platform/linux/posix_shell.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/command_line.h"
#include "ports/install_dir.h"

extern char** environ;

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

bool isExecutableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string currentPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Searches the folders of a PATH value, as the shell searches for a command.
std::optional<fs::path> findOnPath(std::string_view name, std::string_view pathValue) {
    while (true) {
        const auto colon = pathValue.find(':');
        const std::string_view dir = pathValue.substr(0, colon);
        // An empty entry would mean the current directory, which the bare-name
        // search has already looked at (or which the caller did not name).
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            if (isExecutableFile(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        pathValue.remove_prefix(colon + 1);
    }
}

// Where the shell finds `file`: a name with "/" is a path (relative to
// `baseDir`); a bare name is looked for in `baseDir`, the install folder, then
// on PATH; a bare "x.exe" found nowhere runs "x" from PATH.
std::optional<fs::path> resolve(const std::string& file, const fs::path& baseDir) {
    if (file.empty()) return std::nullopt;
    if (file.find('/') != std::string::npos) {
        fs::path path = baseDir / file;
        if (fileExists(path)) return path;
        return std::nullopt;
    }
    for (const fs::path& dir : {baseDir, installDir()}) {
        fs::path candidate = dir / file;
        if (fileExists(candidate)) return candidate;
    }
    const std::string path = currentPath();
    if (auto found = findOnPath(file, path)) return found;
    if (endsWithIgnoreAsciiCase(file, ".exe") && file.size() > 4) {
        return findOnPath(std::string_view(file).substr(0, file.size() - 4), path);
    }
    return std::nullopt;
}

// The caller's environment with the install folder first on PATH, so that
// scripts find the suite's own programs by bare name.
std::vector<std::string> childEnvironment(const std::string& childPath) {
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("PATH=")) continue;
        env.emplace_back(*entry);
    }
    env.push_back("PATH=" + childPath);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Starts the file as the shell's "open" does; returns its process id, or
// nothing when it cannot be found or started. A valid `outputFd` receives the
// child's standard output and standard error.
std::optional<pid_t> spawn(const std::string& file, const std::string& params,
                           const fs::path& workDir, int outputFd = -1) {
    std::error_code ec;
    const fs::path baseDir = workDir.empty() ? fs::current_path(ec) : fs::absolute(workDir, ec);
    if (ec) return std::nullopt;
    const std::optional<fs::path> resolved = resolve(file, baseDir);
    if (!resolved) return std::nullopt;
    const std::string target = fs::absolute(*resolved, ec).string();
    if (ec) return std::nullopt;

    const std::string childPath = installDir().string() + ":" + currentPath();
    std::vector<std::string> argv;
    bool takesParams = true;
    if (endsWithIgnoreAsciiCase(target, ".cmd")) {
        argv = {"/bin/sh", target};
    } else if (isExecutableFile(target)) {
        argv = {target};
    } else {
        // A document opens with the program associated with its type; like
        // the Windows shell, a document takes no parameters of its own.
        const std::optional<fs::path> opener = findOnPath("xdg-open", childPath);
        if (!opener) return std::nullopt;
        argv = {opener->string(), target};
        takesParams = false;
    }
    if (takesParams) {
        for (std::string& arg : splitWindowsArgs(params)) argv.push_back(std::move(arg));
    }
    std::vector<std::string> env = childEnvironment(childPath);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, baseDir.c_str());
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Ignored signals survive exec; a child must not inherit the caller's
    // ignored SIGPIPE or SIGCHLD, nor its blocked signals.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigset_t noMask;
    sigemptyset(&noMask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &noMask);
    // A session of its own: the child outlives the caller's terminal, as a
    // program the Windows shell started outlives its starter.
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argvPointers[0], &actions, &attr, argvPointers.data(),
                                    envPointers.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return std::nullopt;
    return pid;
}

// Everything written to `fd` from its start, up to kMaxOutput bytes.
std::string readBack(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    while (text.size() < kMaxOutput) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (text.size() > kMaxOutput) text.resize(kMaxOutput);
    return text;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

PosixShell::PosixShell(EventPump& pump, Clock& clock) : pump_(pump), clock_(clock) {}

PosixShell::~PosixShell() {
    reapLeftovers();
}

void PosixShell::reapLeftovers() {
    std::erase_if(unreaped_, [](pid_t pid) {
        const pid_t result = ::waitpid(pid, nullptr, WNOHANG);
        return result == pid || (result < 0 && errno == ECHILD);
    });
}

void PosixShell::detach(pid_t pid, std::promise<int> exit) {
    // The child runs on by itself; a thread collects its exit status so it
    // never lingers as a zombie, and the caller never blocks on it.
    try {
        std::thread([pid, exit = std::move(exit)]() mutable {
            int status = 0;
            pid_t result = 0;
            while ((result = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            if (result == pid) exit.set_value(exitCodeOf(status));
        }).detach();
    } catch (const std::system_error&) {
        unreaped_.push_back(pid);
    }
}

void PosixShell::open(const std::string& file, const std::string& params, const fs::path& workDir) {
    (void)openWatched(file, params, workDir);
}

std::future<int> PosixShell::openWatched(const std::string& file, const std::string& params,
                                         const fs::path& workDir) {
    reapLeftovers();
    try {
        if (const std::optional<pid_t> pid = spawn(file, params, workDir)) {
            std::promise<int> exit;
            std::future<int> watch = exit.get_future();
            detach(*pid, std::move(exit));
            return watch;
        }
    } catch (const std::exception&) {
        // The callers never check a shell start, as on Windows.
    }
    return {};
}

bool PosixShell::startAndWait(const std::string& file, const std::string& params,
                              const fs::path& workDir) {
    reapLeftovers();
    // The scripts the recorders wait for lie beside the programs; a recording
    // in another folder must still find them there.
    const bool bare = file.find('/') == std::string::npos;
    if (!fileExists(workDir / file) &&
        !(bare && !file.empty() && fileExists(installDir() / file))) {
        return false;
    }
    const std::optional<pid_t> pid = spawn(file, params, workDir);
    if (!pid) return false;
    int status = 0;
    (void)waitForChild(*pid, std::nullopt, status);
    return true;
}

Shell::RunResult PosixShell::runAndWait(const std::string& file, const std::string& params,
                                        const fs::path& workDir,
                                        std::chrono::milliseconds timeout) {
    reapLeftovers();
    RunResult result;
    result.end = RunResult::End::NotStarted;
    const int output = ::memfd_create("ausgabe", MFD_CLOEXEC);
    if (output < 0) return result;
    std::optional<pid_t> pid;
    try {
        pid = spawn(file, params, workDir, output);
    } catch (const std::exception&) {
    }
    if (pid) {
        const auto rounds = static_cast<int>(
            (timeout + kPollInterval - std::chrono::milliseconds(1)) / kPollInterval);
        int status = 0;
        result.end = waitForChild(*pid, rounds, status);
        if (result.end == RunResult::End::Exited) result.exitCode = exitCodeOf(status);
        result.output = readBack(output);
    }
    ::close(output);
    return result;
}

Shell::RunResult::End PosixShell::waitForChild(pid_t pid, std::optional<int> rounds, int& status) {
    // The wait ends as soon as the child does, not at the next poll: a
    // recorder waits for a script at the start of every recording and
    // before its Matroska file is made. Each round waits at most one poll
    // interval, so `rounds` bounds the wait without reading the clock.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    RunResult::End end = RunResult::End::Exited;
    for (int round = 0;; ++round) {
        pump_.processMessages();
        if (exited >= 0) {
            pollfd pfd{exited, POLLIN, 0};
            (void)::poll(&pfd, 1, static_cast<int>(kPollInterval.count()));
        } else {
            clock_.sleepFor(kPollInterval);
        }
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid || (result < 0 && errno != EINTR)) break;
        if (pump_.terminated() || (rounds && round + 1 >= *rounds)) {
            // The program is closing, or the bound is reached; the child is
            // left running.
            end = pump_.terminated() ? RunResult::End::Closing : RunResult::End::TimedOut;
            detach(pid);
            break;
        }
    }
    if (exited >= 0) ::close(exited);
    return end;
}

}  // namespace tessaly
