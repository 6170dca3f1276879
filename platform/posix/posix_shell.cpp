#include "platform/posix/posix_shell.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/command_line.h"
#include "platform/posix/child_process.h"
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

// Starts the file as the shell's "open" does: the child, or the error
// number that kept it from starting (ENOENT: found nowhere). A valid
// `outputFd` receives the child's standard output and standard error.
StartedChild spawn(const std::string& file, const std::string& params, const fs::path& workDir,
                   int outputFd = -1) {
    std::error_code ec;
    const fs::path baseDir = workDir.empty() ? fs::current_path(ec) : fs::absolute(workDir, ec);
    if (ec) return {-1, ec.value()};
    const std::optional<fs::path> resolved = resolve(file, baseDir);
    if (!resolved) return {-1, ENOENT};
    const std::string target = fs::absolute(*resolved, ec).string();
    if (ec) return {-1, ec.value()};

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
        if (!opener) return {-1, ENOENT};
        argv = {opener->string(), target};
        takesParams = false;
    }
    if (takesParams) {
        for (std::string& arg : splitWindowsArgs(params)) argv.push_back(std::move(arg));
    }
    ChildOptions options;
    if (!workDir.empty()) options.workDir = baseDir;
    options.environment = childEnvironment(childPath);
    options.stdinFromNull = true;
    options.closeOtherDescriptors = true;
    options.defaultSignals = true;
    options.outputDescriptor = outputFd;
    // A session of its own: the child outlives the caller's terminal, as a
    // program the Windows shell started outlives its starter.
    options.group = ChildOptions::Group::Session;
    return startChild(argv, options);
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

}  // namespace

PosixShell::PosixShell(EventPump& pump, Clock& clock) : pump_(pump), clock_(clock) {}

PosixShell::~PosixShell() {
    reapLeftovers();
}

void PosixShell::reapLeftovers() {
    std::erase_if(unreaped_, [](pid_t pid) { return childEnded(pid).has_value(); });
}

void PosixShell::detach(pid_t pid, std::promise<int> exit) {
    // The child runs on by itself; a thread collects its exit status so it
    // never lingers as a zombie, and the caller never blocks on it.
    try {
        std::thread([pid, exit = std::move(exit)]() mutable {
            exit.set_value(tessaly::waitForChild(pid));
        }).detach();
    } catch (const std::system_error&) {
        unreaped_.push_back(pid);
    }
}

std::error_code PosixShell::open(const std::string& file, const std::string& params,
                                 const fs::path& workDir) {
    return start(file, params, workDir, {});
}

std::future<int> PosixShell::openWatched(const std::string& file, const std::string& params,
                                         const fs::path& workDir) {
    std::promise<int> exit;
    std::future<int> watch = exit.get_future();
    if (start(file, params, workDir, std::move(exit))) return {};
    return watch;
}

std::error_code PosixShell::start(const std::string& file, const std::string& params,
                                  const fs::path& workDir, std::promise<int> exit) {
    reapLeftovers();
    const StartedChild child = spawn(file, params, workDir);
    if (!child) return {child.error, std::generic_category()};
    detach(child.pid, std::move(exit));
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
    const StartedChild child = spawn(file, params, workDir);
    if (!child) return false;
    int status = 0;
    (void)waitWhilePumping(child.pid, std::nullopt, status);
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
    const StartedChild child = spawn(file, params, workDir, output);
    if (child) {
        const auto rounds = static_cast<int>(
            (timeout + kPollInterval - std::chrono::milliseconds(1)) / kPollInterval);
        int status = 0;
        result.end = waitWhilePumping(child.pid, rounds, status);
        if (result.end == RunResult::End::Exited) result.exitCode = status;
        result.output = readBack(output);
    }
    ::close(output);
    return result;
}

Shell::RunResult::End PosixShell::waitWhilePumping(pid_t pid, std::optional<int> rounds,
                                                   int& status) {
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
        if (const std::optional<int> ended = childEnded(pid)) {
            status = *ended;
            break;
        }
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
