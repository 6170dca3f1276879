#include "platform/linux/proc_process_list.h"

#include <fstream>
#include <string_view>

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

namespace tessaly {

namespace {

bool isPid(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string readExeLink(const std::string& procDir) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink((procDir + "/exe").c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
    std::string name(buffer, static_cast<std::size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    return name;
}

std::string readComm(const std::string& procDir) {
    std::ifstream in(procDir + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// A process that has ended but is not yet reaped (state Z or X in
// /proc/PID/stat, after the parenthesised name) runs no more.
bool hasEnded(const std::string& procDir) {
    std::ifstream in(procDir + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return true;
    const char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

}  // namespace

std::vector<std::string> ProcProcessList::executableNames() const {
    std::vector<std::string> names;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return names;
    while (const dirent* entry = ::readdir(proc)) {
        if (!isPid(entry->d_name)) continue;
        const std::string procDir = std::string("/proc/") + entry->d_name;
        // The link is unreadable for other users' processes and kernel
        // threads; comm still names them. A process that ended (a zombie's
        // link is unreadable too) is skipped.
        std::string name = readExeLink(procDir);
        if (name.empty()) {
            if (hasEnded(procDir)) continue;
            name = readComm(procDir);
        }
        if (!name.empty()) names.push_back(std::move(name));
    }
    ::closedir(proc);
    return names;
}

}  // namespace tessaly
