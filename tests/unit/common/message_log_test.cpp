/*
 * Checks the message log from the format of one line up to several processes writing at once. A
 * LoggedMessageBox hands each message to the box it wraps and to a FileMessageLog, which stamps it
 * with the injected clock and appends it to Meldungen.txt in its folder. When that fails, the text
 * goes to the callback given at construction. The concurrent test skips these classes and calls
 * appendMessageLog from forked children.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/logged_message_box.h"
#include "common/message_log.h"
#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

TEST(MessageLog, OneLineWithLocalDateTimeTitleAndText) {
    const auto when = test::localTime(2026, 12, 15, 3, 4, 5);
    EXPECT_EQ(messageLogLine(when, "Morv Tessaly", "Keine aktive Internetverbindung!"),
              "2026-12-15 03:04:05 Morv Tessaly: Keine aktive Internetverbindung!\n");
    // Each CR and each LF becomes one space, so CRLF leaves two. A message therefore stays on one
    // line, and non-ASCII text passes unchanged.
    EXPECT_EQ(messageLogLine(when, "Sta\ntus", "Zeile 1\r\nZeile 2\näöü"),
              "2026-12-15 03:04:05 Sta tus: Zeile 1  Zeile 2 äöü\n");
}

// The one route of a message: the box shows its text, the log takes it with
// its cause and the time of the program's clock; a line the log cannot take
// is shown some other way.
TEST(MessageLog, LoggedBoxShowsAndLogsEachMessageOnceAndHandsOnWhatCannotBeLogged) {
    test::Sandbox box;
    test::FakeClock clock;  // 2026-12-15 21:30:00
    std::vector<std::string> unlogged;
    FileMessageLog log(box.path(), "Morv Tessaly", clock,
                       [&unlogged](const std::string& text) { unlogged.push_back(text); });
    test::FakeMessageBox shown;
    LoggedMessageBox messages(shown, log);
    messages.show("Keine aktive Internetverbindung!");
    clock.advance(std::chrono::seconds(5));
    // The box shows only the first text; the cause appears in the log alone, after "Ursache:".
    messages.showWithCause("Fehlerhafter Startparameter!", "Zeile 7 ist leer.");
    EXPECT_EQ(shown.shown, (std::vector<std::string>{"Keine aktive Internetverbindung!",
                                                     "Fehlerhafter Startparameter!"}));
    EXPECT_EQ(test::readFile(box / "Meldungen.txt"),
              "2026-12-15 21:30:00 Morv Tessaly: Keine aktive Internetverbindung!\n"
              "2026-12-15 21:30:05 Morv Tessaly: Fehlerhafter Startparameter! Ursache: Zeile 7 "
              "ist leer.\n");
    EXPECT_TRUE(unlogged.empty());

    // The folder was never created, so the append must fail. The callback then gets the bare text,
    // without date or title.
    FileMessageLog nowhere(box / "fehlt", "Forwick", clock,
                           [&unlogged](const std::string& text) { unlogged.push_back(text); });
    nowhere.append("drei");
    EXPECT_EQ(unlogged, std::vector<std::string>{"drei"});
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
            // Each writer repeats a letter of its own, W2 for example 'c', so a piece of another
            // writer's line shows up in the comparison below.
            const std::string body(9000, static_cast<char>('a' + w));
            for (int i = 0; i < kLines; ++i) {
                if (!appendMessageLog(box.path(), std::chrono::system_clock::now(),
                                      "W" + std::to_string(w), body)) {
                    // The child answers through its exit status, since a failure recorded in its
                    // copy of the test framework would not reach the parent.
                    _exit(1);
                }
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
        // The colons inside the time are followed by digits, so the first ": " is the one behind
        // the title.
        const auto colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos);
        // Date, time and the space behind them take 20 characters. In "2026-12-15 03:04:05 W2: cc"
        // the ": " is at 22, so the title is the two characters from 20, "W2", and the body starts
        // at 24.
        const std::string title = line.substr(20, colon - 20);
        const std::string body = line.substr(colon + 2);
        ASSERT_EQ(body, std::string(9000, static_cast<char>('a' + std::stoi(title.substr(1)))));
        ++perWriter[title];
    }
    ASSERT_EQ(perWriter.size(), static_cast<std::size_t>(kWriters));
    // The right number of titles and 60 lines under each show that no append was lost or doubled.
    for (const auto& [title, count] : perWriter) EXPECT_EQ(count, kLines) << title;
}

}  // namespace
}  // namespace tessaly
