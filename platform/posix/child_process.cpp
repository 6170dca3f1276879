#include "platform/posix/child_process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tessaly {
namespace {

// Closes a descriptor once, whatever path the caller leaves by.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    result.reserve(strings.size() + 1);
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// The three standard streams of a child collected by runChild.
struct Pipes {
    int input = -1;
    int output = -1;
};

StartedChild spawn(std::vector<std::string> argv, const ChildOptions& options,
                   std::optional<Pipes> pipes) {
    if (argv.empty()) return {-1, ENOENT};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (pipes) {
        posix_spawn_file_actions_adddup2(&actions, pipes->input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes->output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipes->output, STDERR_FILENO);
    } else {
        if (options.stdinFromNull) {
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        if (options.outputDescriptor >= 0) {
            posix_spawn_file_actions_adddup2(&actions, options.outputDescriptor, STDOUT_FILENO);
            posix_spawn_file_actions_adddup2(&actions, options.outputDescriptor, STDERR_FILENO);
        } else if (!options.stdoutFile.empty()) {
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutFile.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
    }
    if (!options.workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    }
    if (options.closeOtherDescriptors) {
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    }
    short flags = 0;
    sigset_t defaults;
    sigset_t noMask;
    if (options.defaultSignals) {
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        sigemptyset(&noMask);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &noMask);
        flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    }
    if (options.group == ChildOptions::Group::Own) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (options.group == ChildOptions::Group::Session) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> env = options.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envPointers = pointers(env);
    char** const childEnv = options.environment ? envPointers.data() : environ;
    std::vector<char*> argvPointers = pointers(argv);
    const bool search = options.searchPath && argv[0].find('/') == std::string::npos;
    pid_t pid = -1;
    const int error =
        search
            ? ::posix_spawnp(&pid, argvPointers[0], &actions, &attr, argvPointers.data(), childEnv)
            : ::posix_spawn(&pid, argvPointers[0], &actions, &attr, argvPointers.data(), childEnv);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return {-1, error};
    return {pid, 0};
}

int endStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Writes `input` to `in` and reads `out` to its end, whichever is ready, so
// a child that answers before it has read everything cannot block both.
std::string exchange(Fd& in, Fd& out, std::string_view input) {
    // A child that stops reading must not end this process with SIGPIPE.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    bool brokenPipe = false;

    std::string output;
    if (input.empty()) in.reset();
    while (out.get() >= 0) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
        if (::poll(fds, in.get() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (in.get() >= 0 && fds[1].revents != 0) {
            const ssize_t n = ::write(in.get(), input.data(), input.size());
            if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
            brokenPipe |= n < 0 && errno == EPIPE;
            if (input.empty() || (n < 0 && errno != EINTR && errno != EAGAIN)) in.reset();
        }
        if (fds[0].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                out.reset();
            }
        }
    }
    in.reset();
    if (brokenPipe) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return output;
}

}  // namespace

StartedChild startChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    return spawn(argv, options, std::nullopt);
}

int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return endStatus(status);
}

std::optional<int> childEnded(pid_t pid) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) return endStatus(status);
    if (result < 0 && errno != EINTR) return -1;
    return std::nullopt;
}

ChildRun runChild(const std::vector<std::string>& argv, std::string_view input,
                  const ChildOptions& options) {
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) return {errno, -1, {}};
    Fd toChildRead(toChild[0]), toChildWrite(toChild[1]);
    // Only this end: a write must never wait while the child waits for its
    // output to be read.
    ::fcntl(toChildWrite.get(), F_SETFL, O_NONBLOCK);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) return {errno, -1, {}};
    Fd fromChildRead(fromChild[0]), fromChildWrite(fromChild[1]);

    const StartedChild child = spawn(argv, options, Pipes{toChildRead.get(), fromChildWrite.get()});
    toChildRead.reset();
    fromChildWrite.reset();
    if (!child) return {child.error, -1, {}};
    ChildRun run;
    run.output = exchange(toChildWrite, fromChildRead, input);
    run.status = waitForChild(child.pid);
    return run;
}

}  // namespace tessaly
