/*
 * Checks an ini file again and again while it is being rewritten, to catch a moment when it is
 * malformed, has lost a section or is gone. The watcher's thread reads the whole text, then parses
 * it together with the set of sections seen so far, which grows with each faultless read. It
 * sleeps 2 ms between rounds. The mutex guards that set and the first fault, while the read
 * counter and stop flag are atomic.
 */
#include "tests/integration/stat_ini_watcher.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/ascii.h"

namespace tessaly::test {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string statIniFault(const std::string& text, std::set<std::string>& known) {
    if (!text.empty() && !text.ends_with("\r\n")) return "the file does not end in CRLF";
    std::set<std::string> sections;
    std::set<std::string> keys;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        // The ending check above guarantees a match, so end is never npos. A lone CR or LF stays
        // inside line and is caught below.
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.find_first_of("\r\n") != std::string::npos) return "a bare CR or LF: " + line;
        if (line.starts_with('[')) {
            if (!line.ends_with(']') || line.size() < 3) return "a broken header: " + line;
            section = toUpperAscii(line.substr(1, line.size() - 2));
            if (!sections.insert(section).second) return "section twice: " + line;
            keys.clear();
            continue;
        }
        const auto eq = line.find('=');
        const std::string key =
            eq == std::string::npos ? "" : toUpperAscii(trimmed(line.substr(0, eq)));
        // A blank line fails here too, as does a key before the first header.
        if (section.empty() || key.empty()) return "neither header nor key line: " + line;
        // Keys are compared in upper case: after "K=1", a line "k=2" in the same section is a
        // fault.
        if (!keys.insert(key).second) return "key twice in [" + section + "]: " + line;
    }
    for (const std::string& s : known) {
        if (!sections.contains(s)) return "section [" + s + "] has gone";
    }
    // Reached only without a fault, so a faulty text leaves known as it was.
    known.insert(sections.begin(), sections.end());
    return "";
}

// thread_ is declared last in the class, so the mutex, flags and strings exist before run() uses
// them.
StatIniWatcher::StatIniWatcher(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { run(); }) {}

StatIniWatcher::~StatIniWatcher() {
    stop();
}

void StatIniWatcher::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

std::string StatIniWatcher::firstFault() const {
    const std::lock_guard lock(mutex_);
    return fault_;
}

std::set<std::string> StatIniWatcher::sections() const {
    const std::lock_guard lock(mutex_);
    return sections_;
}

void StatIniWatcher::run() {
    bool existed = false;
    while (!stopping_) {
        std::ifstream in(file_, std::ios::binary);
        std::string fault;
        if (in) {
            existed = true;
            std::ostringstream text;
            text << in.rdbuf();
            ++reads_;
            // Released at the end of this branch, because the mutex is not recursive and is locked
            // again below to store the fault.
            const std::lock_guard lock(mutex_);
            fault = statIniFault(text.str(), sections_);
        } else if (existed) {
            fault = "the file was missing";
        }
        if (!fault.empty()) {
            const std::lock_guard lock(mutex_);
            if (fault_.empty()) fault_ = fault;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tessaly::test
