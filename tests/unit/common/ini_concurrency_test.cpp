// Several processes write one file at the same time, as the six grabbers do.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

// Together the constants decide what the final check expects: with 100 rounds each of the 25 K
// keys is written four times and each of the 10 N keys ten times. kRounds must not drop below
// kStatsKeys, or some keys would never be written.
constexpr int kWriters = 6;
constexpr int kRounds = 100;  // two writes per round
constexpr int kStatsKeys = 25;
constexpr int kInfoKeys = 10;

std::string tagOf(int writer) {
    return "W" + std::to_string(writer);
}

// Runs inside a forked child with an IniFile of its own, so writers meet only at the file. Every
// value carries its round, which lets the parent tell the last write from an earlier one.
void writeRounds(const std::filesystem::path& file, int writer) {
    IniFile ini(file);
    const std::string tag = tagOf(writer);
    for (int i = 0; i < kRounds; ++i) {
        ini.writeString(statsSection(tag), "K" + std::to_string(i % kStatsKeys),
                        tag + "-" + std::to_string(i));
        ini.writeInteger(infoSection(tag), "N" + std::to_string(i % kInfoKeys), i);
    }
}

// Counts key lines; fails the test when the text is not a complete file.
int countKeysOfCompleteFile(const std::string& content) {
    // An empty text passes as zero keys, as nothing may have been written yet.
    if (content.empty()) return 0;
    EXPECT_TRUE(content.size() >= 2 && content.ends_with("\r\n")) << content;
    int keys = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        const auto end = content.find("\r\n", start);
        // Without this exit, npos + 2 would wrap round to 1 and the loop would never end on a
        // cut-off file.
        if (end == std::string::npos) break;
        const std::string line = content.substr(start, end - start);
        if (line.find('=') != std::string::npos) {
            ++keys;
        } else {
            EXPECT_TRUE(line.starts_with("[") && line.ends_with("]")) << line;
        }
        start = end + 2;
    }
    return keys;
}

TEST(IniFileConcurrency, ParallelWritersLoseNothing) {
    test::Sandbox box;
    const auto file = statIniPath(box.path());

    // The pipe carries no data. A reader blocks until every write end is closed, so the parent's
    // close after the last fork releases all children together.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (pid == 0) {
            // The child's inherited write end must go first, or its own read would never see the
            // end of the pipe.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // all writers start together
            int code = 0;
            try {
                writeRounds(file, w);
            } catch (...) {
                code = 3;
            }
            // Leaves without unwinding, so the child does not run the destructors of the parent's
            // objects or go on with the other tests.
            _exit(code);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // opens the gate

    // Read while they write: every read sees a complete file that never loses keys.
    int lastKeys = 0;
    int running = static_cast<int>(children.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        const int keys = countKeysOfCompleteFile(test::readFile(file));
        // Holds because a write replaces a key or adds one, so the count may stay equal but not
        // fall.
        EXPECT_GE(keys, lastKeys);
        lastKeys = keys;
        for (auto& pid : children) {
            int status = 0;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed";
                // Zero marks a child as reaped, so neither this loop nor the clean-up below
                // touches its process number again.
                pid = 0;
                --running;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Stragglers are killed and reaped before the assertion can leave the test, so none keeps
    // writing afterwards.
    for (const pid_t pid : children) {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ASSERT_EQ(running, 0) << "writers did not finish in time";

    const IniFile ini(file);
    for (int w = 0; w < kWriters; ++w) {
        const std::string tag = tagOf(w);
        for (int k = 0; k < kStatsKeys; ++k) {
            // The round that wrote the key last: K3 gets 100 - 25 + 3 = 78, so W0 must have left
            // "W0-78". This needs kRounds to be a multiple of the key count.
            const int last = kRounds - kStatsKeys + k;
            EXPECT_EQ(ini.readString(statsSection(tag), "K" + std::to_string(k), "lost"),
                      tag + "-" + std::to_string(last));
        }
        for (int k = 0; k < kInfoKeys; ++k) {
            const int last = kRounds - kInfoKeys + k;
            EXPECT_EQ(ini.readString(infoSection(tag), "N" + std::to_string(k), "lost"),
                      std::to_string(last));
        }
    }
    // 6 * (25 + 10) = 210 key lines; more would mean that a key was added twice instead of
    // replaced.
    EXPECT_EQ(countKeysOfCompleteFile(test::readFile(file)), kWriters * (kStatsKeys + kInfoKeys));
}

}  // namespace
}  // namespace tessaly
