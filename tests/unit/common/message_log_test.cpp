#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/message_log.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(MessageLog, OneLineWithLocalDateTimeTitleAndText) {
    const auto when = test::localTime(2026, 12, 15, 3, 4, 5);
    EXPECT_EQ(messageLogLine(when, "Morv Tessaly", "Keine aktive Internetverbindung!"),
              "2026-12-15 03:04:05 Morv Tessaly: Keine aktive Internetverbindung!\n");
    EXPECT_EQ(messageLogLine(when, "Sta\ntus", "Zeile 1\r\nZeile 2\näöü"),
              "2026-12-15 03:04:05 Sta tus: Zeile 1  Zeile 2 äöü\n");
}

TEST(MessageLog, AppendsToTheFileAndReportsWhenItCannot) {
    test::Sandbox box;
    ASSERT_TRUE(appendMessageLog(box.path(), "Forwick", "eins"));
    ASSERT_TRUE(appendMessageLog(box.path(), "Forwick", "zwei"));
    const std::string text = test::readFile(box / "Meldungen.txt");
    EXPECT_NE(text.find(" Forwick: eins\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with(" Forwick: zwei\n")) << text;
    EXPECT_FALSE(appendMessageLog(box / "fehlt", "Forwick", "drei"));
}

// Lines longer than any stdio buffer, from several processes at once: each
// line arrives whole, none is lost.
TEST(MessageLog, ConcurrentWritersNeverInterleave) {
    constexpr int kWriters = 6;
    constexpr int kLines = 60;
    test::Sandbox box;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string body(9000, static_cast<char>('a' + w));
            for (int i = 0; i < kLines; ++i) {
                if (!appendMessageLog(box.path(), "W" + std::to_string(w), body)) _exit(1);
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream lines(test::readFile(box / "Meldungen.txt"));
    std::map<std::string, int> perWriter;
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos);
        const std::string title = line.substr(20, colon - 20);
        const std::string body = line.substr(colon + 2);
        ASSERT_EQ(body, std::string(9000, static_cast<char>('a' + std::stoi(title.substr(1)))));
        ++perWriter[title];
    }
    ASSERT_EQ(perWriter.size(), static_cast<std::size_t>(kWriters));
    for (const auto& [title, count] : perWriter) EXPECT_EQ(count, kLines) << title;
}

}  // namespace
}  // namespace tessaly
