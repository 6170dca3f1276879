#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tessaly::test {

// What is wrong with a text of "Stat.ini" as the recorders write it, or ""
// when nothing is: every line ends in CRLF and is a "[Section]" header or a
// "Key=Value" line; no section or key within a section twice (names without
// regard to case); every section in `known` still there. Adds the sections
// of `text` to `known`.
[[nodiscard]] std::string statIniFault(const std::string& text, std::set<std::string>& known);

// Reads a "Stat.ini" over and over on a thread of its own, as the monitor
// does, and keeps the first fault it sees. Once the file exists it must
// never be missing.
class StatIniWatcher {
public:
    explicit StatIniWatcher(std::filesystem::path file);
    ~StatIniWatcher();
    StatIniWatcher(const StatIniWatcher&) = delete;
    StatIniWatcher& operator=(const StatIniWatcher&) = delete;

    void stop();
    [[nodiscard]] long reads() const { return reads_; }
    [[nodiscard]] std::string firstFault() const;
    // The sections seen so far (upper case).
    [[nodiscard]] std::set<std::string> sections() const;

private:
    void run();

    std::filesystem::path file_;
    std::atomic<bool> stopping_{false};
    std::atomic<long> reads_{0};
    mutable std::mutex mutex_;
    std::string fault_;
    std::set<std::string> sections_;
    std::thread thread_;
};

}  // namespace tessaly::test
