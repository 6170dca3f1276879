// The installed clear and merge scripts, run by the real /bin/sh in a sandbox.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

constexpr std::string_view kLoggingCat =
    "#!/bin/sh\necho start >> \"$CAT_LOG\"\nexec /bin/cat \"$@\"\n";

// Runs `script` of the install folder in `box` with `cat` on PATH in front
// of the real one.
int runScript(const Sandbox& box, const std::string& script, std::string_view cat = kLoggingCat) {
    fs::create_directories(box / "bin");
    test::writeFile(box / "bin" / "cat", cat);
    fs::permissions(box / "bin" / "cat", fs::perms::owner_all);
    const fs::path installed = fs::path(TESSALY_SUITE_DIR) / script;
    const std::string command = "cd '" + box.path().string() + "' && CAT_LOG='" +
                                (box / "cat.log").string() + "' PATH='" + (box / "bin").string() +
                                ":" + std::getenv("PATH") + "' /bin/sh '" + installed.string() +
                                "'";
    return std::system(command.c_str());
}

int runMerge(const Sandbox& box, std::string_view cat = kLoggingCat) {
    return runScript(box, "MergeMorv.cmd", cat);
}

int countLines(const std::string& text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

TEST(MergeScript, JoinsPartsInNumericOrderWithFewProcesses) {
    Sandbox box;
    fs::create_directory(box / "EinzelteileMorv");
    std::vector<int> numbers;
    for (int n = 1; n <= 720; ++n) numbers.push_back(n);
    for (const int n : {9998, 9999, 10000, 10001, 123456}) numbers.push_back(n);
    std::string expected;
    for (const int n : numbers) {
        std::string name = std::to_string(n);
        if (name.size() < 4) name.insert(0, 4 - name.size(), '0');
        const std::string content = "<" + name + ">";
        test::writeFile(box / "EinzelteileMorv" / (name + ".ts"), content);
        expected += content;
    }
    test::writeFile(box / "EinzelteileMorv" / "notes.txt", "not a part");

    ASSERT_EQ(runMerge(box), 0);
    EXPECT_EQ(test::readFile(box / "AusgabeMorv.ts"), expected);
    EXPECT_FALSE(fs::exists(box / "AusgabeMorv.ts.tmp"));
    EXPECT_LE(countLines(test::readFile(box / "cat.log")), 5) << "not one process per part";
}

// A second recording replaces the joined file of the first.
TEST(MergeScript, ReplacesEarlierJoinedFile) {
    Sandbox box;
    fs::create_directory(box / "EinzelteileMorv");
    test::writeFile(box / "EinzelteileMorv" / "0001.ts", "new");
    test::writeFile(box / "AusgabeMorv.ts", "earlier recording");

    ASSERT_EQ(runMerge(box), 0);
    EXPECT_EQ(test::readFile(box / "AusgabeMorv.ts"), "new");
    EXPECT_FALSE(fs::exists(box / "AusgabeMorv.ts.tmp"));
}

// A full disk or an unreadable part: no truncated joined file is left, under
// its name or a temporary one.
TEST(MergeScript, FailedJoinLeavesNoNewJoinedFile) {
    Sandbox box;
    fs::create_directory(box / "EinzelteileMorv");
    test::writeFile(box / "EinzelteileMorv" / "0001.ts", "a");
    test::writeFile(box / "AusgabeMorv.ts", "earlier recording");
    EXPECT_NE(
        runMerge(box, "#!/bin/sh\n/bin/cat \"$@\"\necho 'No space left on device' >&2\nexit 1\n"),
        0);
    EXPECT_FALSE(fs::exists(box / "AusgabeMorv.ts"));
    EXPECT_FALSE(fs::exists(box / "AusgabeMorv.ts.tmp"));
}

// The folder ends empty and in place whatever it held, and is made when it
// is missing; nothing beside it is touched.
TEST(ClearScript, LeavesAnEmptyPartsFolder) {
    struct Case {
        bool folderExists;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {false, {}},
        {true, {}},
        {true, {"0001.ts", "0002.ts", ".hidden", "..dots", "a b.ts", "sub/0001.ts"}},
    };
    for (const Case& c : cases) {
        Sandbox box;
        test::writeFile(box / "AusgabeMorv.ts", "kept");
        if (c.folderExists) fs::create_directory(box / "EinzelteileMorv");
        for (const std::string& file : c.files) {
            fs::create_directories((box / "EinzelteileMorv" / file).parent_path());
            test::writeFile(box / "EinzelteileMorv" / file, "old");
        }
        ASSERT_EQ(runScript(box, "Ordner l\xC3\xB6schenMorv.cmd"), 0);
        ASSERT_TRUE(fs::is_directory(box / "EinzelteileMorv"));
        EXPECT_TRUE(fs::is_empty(box / "EinzelteileMorv")) << c.files.size() << " files";
        EXPECT_EQ(test::readFile(box / "AusgabeMorv.ts"), "kept");
    }
}

}  // namespace
}  // namespace tessaly
