// Meldungen.txt on Windows: appends from several writers at once stay whole
// lines, in the form every Notepad reads (a UTF-8 mark, CR LF).

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/message_log.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(MessageLogOnWindows, ParallelWritersNeverInterleaveAndAMissingFolderFails) {
    test::Sandbox sandbox;
    constexpr int kWriters = 4;
    constexpr int kLines = 50;
    const std::string text(200, 'x');
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                EXPECT_TRUE(appendMessageLog(sandbox.path(), std::chrono::system_clock::now(),
                                             "W" + std::to_string(w), text));
            }
        });
    }
    for (auto& writer : writers) writer.join();

    const std::string content = test::readFile(sandbox / std::string(kMessageLogFileName));
    ASSERT_TRUE(content.starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(content.find("\xEF\xBB\xBF", 1), std::string::npos) << "marked once";
    std::istringstream lines(content.substr(3));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(line.ends_with(": " + text + "\r")) << line;
    }
    EXPECT_EQ(count, kWriters * kLines);
    EXPECT_FALSE(
        appendMessageLog(sandbox / "fehlt", std::chrono::system_clock::now(), "W", "text"));
}

}  // namespace
}  // namespace tessaly
