#include <cerrno>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/process_exists.h"
#include "platform/linux/proc_process_list.h"
#include "tools/schtasks/schtasks.h"

extern char** environ;

namespace tessaly::schtasks {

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

std::string atTime(const LocalMinute& m) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", m.year, m.month, m.day, m.hour,
                  m.minute);
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

bool AtScheduler::running() const {
    return processExists(ProcProcessList{}, "atd");
}

bool AtScheduler::submit(const LocalMinute& start, const std::string& script,
                         const std::filesystem::path& workDir, std::string& message) {
    int toAt[2];
    int fromAt[2];
    if (::pipe2(toAt, O_CLOEXEC) != 0) {
        message = "keine Pipe";
        return false;
    }
    Fd toAtRead(toAt[0]), toAtWrite(toAt[1]);
    if (::pipe2(fromAt, O_CLOEXEC) != 0) {
        message = "keine Pipe";
        return false;
    }
    Fd fromAtRead(fromAt[0]), fromAtWrite(fromAt[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toAtRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromAtWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromAtWrite.get(), STDERR_FILENO);
    // at records the folder it was started in; the job changes into it again itself.
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

    std::string program = "at";
    std::string option = "-t";
    std::string when = atTime(start);
    char* argv[] = {program.data(), option.data(), when.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, "at", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    toAtRead.reset();
    fromAtWrite.reset();
    if (error != 0) {
        message = "at kann nicht gestartet werden";
        return false;
    }

    // A closed reader must not end this program.
    ::signal(SIGPIPE, SIG_IGN);
    std::string_view rest = script;
    while (!rest.empty()) {
        const ssize_t n = ::write(toAtWrite.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    toAtWrite.reset();

    std::string output;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fromAtRead.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = rest.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    // at reports "job N at <date>" beside a warning about /bin/sh.
    std::string job;
    if (const auto pos = output.find("job "); pos != std::string::npos) {
        job = trimmed(output.substr(pos, output.find('\n', pos) - pos));
    }
    if (ok) {
        message = job.empty() ? "at-Auftrag angelegt" : "at: " + job;
    } else {
        message = output.empty() ? "at ist fehlgeschlagen" : trimmed(output);
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
    }
    return ok;
}

}  // namespace tessaly::schtasks
