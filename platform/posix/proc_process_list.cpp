#include "platform/posix/proc_process_list.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

namespace tessaly {

namespace {

// A poll looks at every process, five times a second, so the scan keeps to
// one system call per process where it can: a path relative to the open
// /proc folder, fixed buffers, no streams.

bool isPid(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

using ProcPath = std::array<char, 64>;

ProcPath entryPath(long pid, const char* entry) {
    ProcPath path{};
    std::snprintf(path.data(), path.size(), "%ld/%s", pid, entry);
    return path;
}

// The file's text, up to the buffer's size; empty when it cannot be read.
std::string_view readSmallFile(int procFd, const char* path, std::array<char, 1024>& buffer) {
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t length = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    return length > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(length))
                      : std::string_view();
}

std::string readExeLink(int procFd, long pid) {
    char buffer[PATH_MAX];
    const ssize_t length =
        ::readlinkat(procFd, entryPath(pid, "exe").data(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    std::string_view name(buffer, static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.remove_suffix(kDeleted.size());
    return std::string(name);
}

struct LinklessName {
    std::string name;
    bool kernelThread = false;
};

// The name /proc/PID/comm shows (its first line), for a process whose link
// cannot be read; empty for one that has ended but is not yet reaped (state
// Z or X), which runs no more. /proc/PID/stat holds both the state and the
// same name in parentheses, so one read serves, except for a name with a
// backslash or a line break, which comm shows escaped. Its flags tell a
// kernel thread, which never runs a program.
LinklessName nameWithoutLink(int procFd, long pid) {
    constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
    std::array<char, 1024> buffer{};
    const std::string_view stat = readSmallFile(procFd, entryPath(pid, "stat").data(), buffer);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || open > close ||
        close + 2 >= stat.size()) {
        return {};
    }
    const char state = stat[close + 2];
    if (state == 'Z' || state == 'X') return {};
    // After the state: parent, group, session, terminal, its group, flags.
    unsigned long flags = 0;
    const bool kernelThread = std::sscanf(std::string(stat.substr(close + 3)).c_str(),
                                          "%*d %*d %*d %*d %*d %lu", &flags) == 1 &&
                              (flags & kKernelThreadFlag) != 0;
    std::string_view name = stat.substr(open + 1, close - open - 1);
    if (name.find_first_of("\\\n") != std::string_view::npos) {
        name = readSmallFile(procFd, entryPath(pid, "comm").data(), buffer);
    }
    return {std::string(name.substr(0, name.find('\n'))), kernelThread};
}

// The number of tasks and the last process id handed out, from the end of
// /proc/loadavg ("... running/tasks last-pid"). While neither changes, no
// process has started, and none has ended and been reaped.
std::optional<std::pair<long, long>> taskCounter(int procFd) {
    std::array<char, 1024> buffer{};
    const std::string_view text = readSmallFile(procFd, "loadavg", buffer);
    long tasks = 0;
    long lastPid = 0;
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || std::sscanf(std::string(text.substr(slash + 1)).c_str(),
                                                       "%ld %ld", &tasks, &lastPid) != 2) {
        return std::nullopt;
    }
    return std::pair{tasks, lastPid};
}

}  // namespace

std::vector<std::string> ProcProcessList::executableNames() const {
    constexpr auto kRereadAfter = std::chrono::seconds(2);
    std::vector<std::string> names;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return names;
    const int procFd = ::dirfd(proc);
    const auto counter = taskCounter(procFd);
    const bool sameProcesses = counter && counter == counter_ && !known_.empty();
    counter_ = counter;
    if (!sameProcesses) {
        for (auto& [pid, known] : known_) known.present = false;
        while (const dirent* entry = ::readdir(proc)) {
            if (isPid(entry->d_name))
                known_[std::strtol(entry->d_name, nullptr, 10)].present = true;
        }
        std::erase_if(known_, [](const auto& item) { return !item.second.present; });
    }
    const Clock::TimePoint now = clock_.now();
    for (auto& [pid, known] : known_) {
        const bool fresh = !known.readAt;
        const bool due = !fresh && !known.kernelThread && now - *known.readAt >= kRereadAfter;
        if (fresh || !known.confirmed || due) {
            known.confirmed = !fresh;
            known.readAt = now;
            // The link is unreadable for other users' processes and kernel
            // threads; comm still names them.
            known.name = readExeLink(procFd, pid);
            if (known.name.empty()) {
                LinklessName linkless = nameWithoutLink(procFd, pid);
                known.name = std::move(linkless.name);
                known.kernelThread = linkless.kernelThread;
            }
        }
        if (!known.name.empty()) names.push_back(known.name);
    }
    ::closedir(proc);
    return names;
}

}  // namespace tessaly
