#include "common/file_replacement.h"

#include <chrono>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

std::set<std::string> filesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(FileReplacement, TargetChangesOnlyOnCommit) {
    const test::Sandbox box;
    const auto target = box / "AP.cmd";
    test::writeFile(target, "alt");
    WriteBackRule writeBack;
    {
        FileReplacement dropped(target, writeBack);
        ASSERT_TRUE(dropped.isOpen());
        std::fputs("halb", dropped.stream());
        EXPECT_EQ(dropped.path().parent_path(), box.path());
        EXPECT_EQ(test::readFile(target), "alt");
    }
    EXPECT_EQ(test::readFile(target), "alt");
    EXPECT_EQ(filesIn(box.path()), std::set<std::string>{"AP.cmd"});

    FileReplacement kept(target, writeBack);
    std::fputs("neu", kept.stream());
    EXPECT_EQ(test::readFile(target), "alt");
    EXPECT_TRUE(kept.commit());
    EXPECT_EQ(test::readFile(target), "neu");
    EXPECT_EQ(filesIn(box.path()), std::set<std::string>{"AP.cmd"});
}

// A body being downloaded has no name where the system allows it, else its
// own beside the target; only a commit puts it in the target's place.
TEST(FileReplacement, UnnamedNewFileTakesThePlaceOfAMissingOrExistingTarget) {
    const test::Sandbox box;
    const auto target = box / "0001.ts";
    WriteBackRule writeBack;
    for (const std::string content : {"neu", "neuer"}) {
        FileReplacement body(target, writeBack, ReplacementOptions{.unnamed = true});
        ASSERT_TRUE(body.isOpen());
        std::fputs(content.c_str(), body.stream());
        std::set<std::string> expected;
        if (std::filesystem::exists(target)) expected.insert("0001.ts");
        if (!body.path().empty()) expected.insert(body.path().filename().string());
        EXPECT_EQ(filesIn(box.path()), expected);
        EXPECT_TRUE(body.commit());
        EXPECT_EQ(test::readFile(target), content);
        EXPECT_EQ(filesIn(box.path()), std::set<std::string>{"0001.ts"});
    }
}

// Within its interval after a written-back replacement the rule lets the next
// ones skip the write-back; without a clock it never does.
TEST(WriteBackRule, SkipsTheWriteBackOnlyWithinTheIntervalOfItsClock) {
    test::FakeClock clock;
    WriteBackRule quick(clock, std::chrono::seconds(1));
    EXPECT_FALSE(quick.mayExchange());
    quick.writtenBack();
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_TRUE(quick.mayExchange());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(quick.mayExchange());

    WriteBackRule always;
    always.writtenBack();
    EXPECT_FALSE(always.mayExchange());
}

// Replacements in quick succession (a catch-up rewrites Stat.ini many times a
// second) each show whole, and leave nothing beside the target, whether they
// are written back or only exchanged.
TEST(FileReplacement, QuickSuccessionLeavesOnlyTheTarget) {
    test::FakeClock clock;
    WriteBackRule always;
    WriteBackRule quick(clock, std::chrono::seconds(1));
    for (WriteBackRule* writeBack : {&always, &quick}) {
        const test::Sandbox box;
        const auto target = box / "Stat.ini";
        for (const std::string content : {"eins", "zwei", "drei", "vier"}) {
            ASSERT_TRUE(replaceFileContent(target, content, *writeBack));
            EXPECT_EQ(test::readFile(target), content);
        }
        EXPECT_EQ(filesIn(box.path()), std::set<std::string>{"Stat.ini"});
    }
}

TEST(FileReplacement, UnwritablePlacesFailAndLeaveNothing) {
    const test::Sandbox box;
    test::writeFile(box / "plain", "x");
    std::filesystem::create_directory(box / "Ordner");
    // A missing folder, a "folder" that is a file, a target that is a folder.
    for (const auto& target : {box / "fehlt" / "a.txt", box / "plain" / "a.txt", box / "Ordner"}) {
        EXPECT_FALSE(replaceFileContent(target, "x")) << target;
    }
    EXPECT_EQ(filesIn(box.path()), (std::set<std::string>{"Ordner", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(box / "Ordner"));
}

}  // namespace
}  // namespace tessaly
