/*
 * Pins the ini rules on two levels. Tables first run the text functions iniReadValue,
 * iniWriteValue and iniValueIsTrue on strings, then the IniFile tests take the same rules through
 * real files, each in a fresh Sandbox. Expected file texts are compared byte for byte, so line
 * ends, key order and spacing all count. The last tests cover failure: a read falls back to the
 * caller's default, while a write throws IniWriteError with the full path.
 */
#include "common/ini_file.h"

#include <climits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/stat_ini.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

using test::readFile;
using test::Sandbox;
using test::writeFile;

// One lookup in a given text. The default passed is "def" throughout, so an expected "def" means
// the key was not found, while an expected "" means it was found with an empty value.
struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST(IniReadValue, FollowsTheProfileRules) {
    const ReadCase cases[] = {
        {"CRLF", "[S]\r\nK=V\r\n", "S", "K", "V"},
        {"LF only", "[S]\nA=1\nK=V\n", "S", "K", "V"},
        {"CR only", "[S]\rA=1\rK=V", "S", "K", "V"},
        {"names ignore case", "[stats]\nKEY=v\n", "STATS", "key", "v"},
        {"trimmed", "  [ S ]  \n \t K  =  v v \t\n", "S", "K", "v v"},
        {"header up to the last ]", "[a]b] tail\nK=1\n", "a]b", "K", "1"},
        {"key ends at the first =", "[S]\nK=a=b\n", "S", "K", "a=b"},
        {"empty value is no default", "[S]\nK=\n", "S", "K", ""},
        {"comment is no key", "[S]\n;K=1\n", "S", "K", "def"},
        {"line without = is no key", "[S]\nK\nK=2\n", "S", "K", "2"},
        {"first key wins", "[S]\nK=1\nk=2\n", "S", "K", "1"},
        {"first section wins", "[S]\nK=1\n[s]\nK=2\n", "S", "K", "1"},
        {"key of another section", "[T]\nK=1\n[S]\nA=2\n", "S", "K", "def"},
        {"key before any section", "K=1\n[S]\n", "S", "K", "def"},
        {"missing section", "[T]\nK=1\n", "S", "K", "def"},
        {"empty content", "", "S", "K", "def"},
        {"double quotes stripped", "[S]\nK=\"a b\"\n", "S", "K", "a b"},
        {"single quotes stripped", "[S]\nK='x'\n", "S", "K", "x"},
        {"one pair only", "[S]\nK=\"\"x\"\"\n", "S", "K", "\"x\""},
        {"unmatched quotes kept", "[S]\nK=\"x'\n", "S", "K", "\"x'"},
        {"lone quote kept", "[S]\nK=\"\n", "S", "K", "\""},
        {"empty quotes", "[S]\nK=\"\"\n", "S", "K", ""},
        {"no inline comments", "[S]\nK=a ; b\n", "S", "K", "a ; b"},
        {"non-ASCII names compare exactly", "[Grö]\nK=1\n", "GRÖ", "K", "def"},
    };
    // Only one outer pair of equal quotes is taken off: K=""x"" gives "x" with its inner quotes,
    // and a single quote character stays because it has no partner.
    for (const auto& c : cases) {
        EXPECT_EQ(iniReadValue(c.content, c.section, c.key, "def"), c.expected) << c.what;
    }
}

TEST(IniReadValue, ReturnsAtMost2047Characters) {
    const std::string longValue(3000, 'x');
    EXPECT_EQ(iniReadValue("[S]\nK=" + longValue + "\n", "S", "K", ""), std::string(2047, 'x'));
    // The raw value is 2049 characters long with its quotes, yet all 2047 inner ones come back:
    // the limit applies after the quotes are stripped.
    EXPECT_EQ(iniReadValue("[S]\nK=\"" + std::string(2047, 'y') + "\"\n", "S", "K", ""),
              std::string(2047, 'y'));
}

// One write of the value V. The expected text is the whole file afterwards, so a change to any
// neighbouring line fails the case as well.
struct WriteCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

// A new key goes behind the last line of its section that is not blank, so the gap before the next
// header stays where it was. A new section goes to the very end, behind blank lines already there
// and with none added. A replaced line keeps the spelling of its key but loses indentation and the
// spaces around the value.
TEST(IniWriteValue, FollowsTheProfileRules) {
    const WriteCase cases[] = {
        {"new file", "", "S", "K", "[S]\r\nK=V\r\n"},
        {"replaced in place", "[S]\r\nA=1\r\nK=old\r\nB=2\r\n", "S", "K",
         "[S]\r\nA=1\r\nK=V\r\nB=2\r\n"},
        {"name keeps its spelling", "[s]\r\n  k = old  \r\n", "S", "K", "[s]\r\nk=V\r\n"},
        {"first key replaced", "[S]\r\nK=1\r\nK=2\r\n", "S", "K", "[S]\r\nK=V\r\nK=2\r\n"},
        {"appended to its section, before blank lines", "[S]\r\nA=1\r\n\r\n[T]\r\nB=2\r\n", "S",
         "K", "[S]\r\nA=1\r\nK=V\r\n\r\n[T]\r\nB=2\r\n"},
        {"appended to an empty last section", "[T]\r\nB=2\r\n[S]\r\n", "S", "K",
         "[T]\r\nB=2\r\n[S]\r\nK=V\r\n"},
        {"same key in another section untouched", "[T]\r\nK=1\r\n[S]\r\nA=2\r\n", "S", "K",
         "[T]\r\nK=1\r\n[S]\r\nA=2\r\nK=V\r\n"},
        {"section appended at the end", "[T]\r\nB=2\r\n\r\n", "S", "K",
         "[T]\r\nB=2\r\n\r\n[S]\r\nK=V\r\n"},
        {"comments and other lines survive", "; note\r\n[S]\r\n;K=c\r\njunk\r\n", "S", "K",
         "; note\r\n[S]\r\n;K=c\r\njunk\r\nK=V\r\n"},
        {"line ends become CRLF", "[S]\nA=1\rB=2", "S", "K", "[S]\r\nA=1\r\nB=2\r\nK=V\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iniWriteValue(c.content, c.section, c.key, "V"), c.expected) << c.what;
    }
}

// The whole text must be one integer, so "1a" and "1.5" are false rather than 1. Decimal numbers
// must fit 32 signed bits: 2147483647 is true, 2147483648 is false. Hexadecimal ones reach up to
// 0xFFFFFFFF, and a bare "0x" has no digits and is false.
TEST(IniValueIsTrue, ReadsNonzeroIntegers) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true},           {"0", false},          {"", false},     {"2", true},
        {"-1", true},          {"+1", true},          {"-0", false},   {"007", true},
        {"0x0", false},        {"0x1A", true},        {"0X10", true},  {"0xFFFFFFFF", true},
        {"0x", false},         {"0xg", false},        {"true", false}, {"abc", false},
        {"1.5", false},        {"1a", false},         {"+-1", false},  {"2147483647", true},
        {"-2147483648", true}, {"2147483648", false},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(iniValueIsTrue(value), expected) << value;
}

TEST(IniFile, WritesAndReadsBack) {
    Sandbox box;
    // The reader is made before the file exists, so it passes only if its reads see what another
    // object wrote later.
    const IniFile ini(box / "Stat.ini");
    IniFile writer(box / "Stat.ini");
    writer.writeString("StatsMorv", "URL", "http://127.0.0.1:8470/morv/seg_0001.ts");
    writer.writeInteger("StatsMorv", "von", 720);
    writer.writeBool("InfoMorv", "ShowButton", true);
    // Writes von a second time, after another section was added: the value must change in place,
    // leaving a single von line under StatsMorv.
    writer.writeInteger("StatsMorv", "von", 540);

    EXPECT_EQ(ini.readString("statsmorv", "url", "%URL%"),
              "http://127.0.0.1:8470/morv/seg_0001.ts");
    EXPECT_EQ(ini.readString("StatsMorv", "von", "%Number%"), "540");
    // A default is handed back as it is, even when it looks like a placeholder.
    EXPECT_EQ(ini.readString("StatsMorv", "Datei", "%Number%"), "%Number%");
    EXPECT_TRUE(ini.readBool("InfoMorv", "ShowButton", false));
    EXPECT_EQ(readFile(box / "Stat.ini"),
              "[StatsMorv]\r\nURL=http://127.0.0.1:8470/morv/seg_0001.ts\r\nvon=540\r\n"
              "[InfoMorv]\r\nShowButton=1\r\n");
    // Only the file and its lock file remain: no temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(box.path()))
        ++entries;
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(std::filesystem::exists(box / "Stat.ini.lock"));
}

// A poll reads several keys: all of them come from the file as it was when
// the snapshot was taken, even when a recorder writes in between.
TEST(IniFile, SnapshotKeepsOneStateOfTheFile) {
    Sandbox box;
    IniFile ini(box / "Stat.ini");
    ini.writeStrings("StatsMorv", {{"Datei", "5"}, {"von", "720"}});
    const IniSnapshot before = ini.snapshot();
    ini.writeStrings("StatsMorv", {{"Datei", "6"}, {"von", "540"}});
    ini.writeBool("InfoMorv", "ShowButton", true);

    EXPECT_EQ(before.readString("StatsMorv", "Datei", "%Number%"), "5");
    EXPECT_EQ(before.readString("StatsMorv", "von", "%Number%"), "720");
    // ShowButton was written only after the snapshot, so the snapshot must answer with the default
    // although the file now holds 1.
    EXPECT_FALSE(before.readBool("InfoMorv", "ShowButton", false));
    EXPECT_EQ(ini.snapshot().readString("StatsMorv", "Datei", "%Number%"), "6");
    // A snapshot made from no file acts as an empty one and returns the default.
    EXPECT_TRUE(IniSnapshot().readBool("InfoMorv", "ShowButton", true));
}

TEST(IniFile, IntegerWriterMatchesDecimalText) {
    for (const std::int32_t value : {0, 1800, -5, INT32_MAX, INT32_MIN}) {
        // A new folder for each value makes both files start from nothing, so the comparison
        // covers the section header and line ends too. INT32_MIN is included because its magnitude
        // does not fit a positive int32_t.
        Sandbox box;
        IniFile a(box / "a.ini");
        IniFile b(box / "b.ini");
        a.writeInteger("StatsHesk", "von", value);
        b.writeString("StatsHesk", "von", std::to_string(value));
        EXPECT_EQ(readFile(box / "a.ini"), readFile(box / "b.ini"));
        EXPECT_EQ(a.readString("StatsHesk", "von", ""), std::to_string(value));
    }
}

TEST(IniFile, ShowButtonReadsAsBoolean) {
    Sandbox box;
    IniFile ini(box / "Stat.ini");
    EXPECT_FALSE(ini.readBool("InfoMorv", kKeyShowButton, false)) << "no file";
    EXPECT_TRUE(ini.readBool("InfoMorv", kKeyShowButton, true)) << "no file, default kept";

    ini.writeBool("InfoMorv", kKeyShowButton, false);
    EXPECT_EQ(ini.readString("InfoMorv", kKeyShowButton, ""), "0");
    EXPECT_FALSE(ini.readBool("InfoMorv", kKeyShowButton, true));
    ini.writeBool("InfoMorv", kKeyShowButton, true);
    EXPECT_EQ(ini.readString("InfoMorv", kKeyShowButton, ""), "1");
    EXPECT_TRUE(ini.readBool("InfoMorv", kKeyShowButton, false));

    // Stored text that is no number counts as false, not as missing. The quoted "1" is true
    // because the quotes are stripped on reading before the value is judged.
    const std::pair<const char*, bool> stored[] = {{"1", true},   {"0", false},    {"", false},
                                                   {"ja", false}, {"\"1\"", true}, {"0x10", true}};
    for (const auto& [text, expected] : stored) {
        ini.writeString("InfoMorv", kKeyShowButton, text);
        // The default is the opposite of what is expected, so a read that wrongly fell back to it
        // would fail.
        EXPECT_EQ(ini.readBool("InfoMorv", kKeyShowButton, !expected), expected) << text;
    }
    EXPECT_FALSE(ini.readBool("InfoQuil", kKeyShowButton, false)) << "missing section";
    EXPECT_FALSE(ini.readBool("InfoMorv", "Other", false)) << "missing key";
}

TEST(IniFile, KeepsForeignLinesOnRewrite) {
    Sandbox box;
    // The file starts with bare LF and spaces around the equals sign. The first write turns every
    // line end into CRLF, while only the line of the written key loses its spaces; URL then lands
    // before the blank line, not after it.
    writeFile(box / "Stat.ini", "; kept\n[StatsYorn]\nDatei = 7\n\n[Other]\nx\n");
    IniFile ini(box / "Stat.ini");
    ini.writeString("StatsYorn", "Datei", "8");
    ini.writeString("StatsYorn", "URL", "u");
    EXPECT_EQ(readFile(box / "Stat.ini"),
              "; kept\r\n[StatsYorn]\r\nDatei=8\r\nURL=u\r\n\r\n[Other]\r\nx\r\n");
}

// A part's three keys go in one update; the file must read as after three writes.
TEST(IniFile, SeveralKeysInOneUpdateMatchSingleWrites) {
    // The starts differ in where the keys must go: an empty file, a section that already has URL,
    // a missing section, and a section followed by a blank line. In the second, URL is replaced in
    // place and the others are appended, giving the order URL, Datei, Dateiname in both files.
    for (const char* before : {"", "; kept\n[StatsMorv]\nURL=old\n[InfoMorv]\nShowButton=0\n",
                               "[InfoMorv]\nx=1\n", "[StatsMorv]\nvon=12\n\n[Other]\n"}) {
        SCOPED_TRACE(before);
        Sandbox box;
        writeFile(box / "one.ini", before);
        writeFile(box / "single.ini", before);
        IniFile one(box / "one.ini");
        IniFile single(box / "single.ini");
        one.writeStrings("StatsMorv", {{"Datei", "2"}, {"URL", "u2"}, {"Dateiname", "p/0002.ts"}});
        single.writeString("StatsMorv", "Datei", "2");
        single.writeString("StatsMorv", "URL", "u2");
        single.writeString("StatsMorv", "Dateiname", "p/0002.ts");
        EXPECT_EQ(readFile(box / "one.ini"), readFile(box / "single.ini"));
    }
}

// A folder in the file's place and a path through a missing folder both count as a file without
// keys: the default comes back and nothing is thrown.
TEST(IniFile, ReadsNeverFail) {
    Sandbox box;
    std::filesystem::create_directory(box / "Stat.ini");
    const IniFile folderInstead(box / "Stat.ini");
    EXPECT_EQ(folderInstead.readString("S", "K", "d"), "d");
    EXPECT_TRUE(folderInstead.readBool("S", "K", true));
    const IniFile missing(box / "none" / "Stat.ini");
    EXPECT_EQ(missing.readString("S", "K", "d"), "d");
}

std::string expectedMessage(const std::filesystem::path& absolute) {
    return "In " + absolute.string() + " kann nicht geschrieben werden";
}

// Expects a write to throw IniWriteError with exactly this message. ADD_FAILURE only records that
// no error came; an exception of another type leaves the helper and fails the test in the
// framework.
void expectWriteError(IniFile& ini, const std::string& message) {
    try {
        ini.writeString("StatsMorv", "Datei", "1");
        ADD_FAILURE() << "no error for " << ini.path();
    } catch (const IniWriteError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(IniFile, FailedWriteNamesTheFullPath) {
    Sandbox box;
    // A folder that does not exist, reached through a relative path.
    {
        // The object gets only "missing/Stat.ini", so the message can match only if the path was
        // completed with the current folder.
        test::ScopedCurrentDir cwd(box.path());
        IniFile ini(std::filesystem::path("missing") / "Stat.ini");
        expectWriteError(ini, expectedMessage(box / "missing" / "Stat.ini"));
    }
    // A "folder" that is a file (fails for root too, unlike a read-only folder).
    writeFile(box / "plain", "x");
    IniFile underFile(box / "plain" / "Stat.ini");
    expectWriteError(underFile, expectedMessage(box / "plain" / "Stat.ini"));

    // The file's place is taken by a folder: nothing is written, no temporary file stays.
    std::filesystem::create_directory(box / "Stat.ini");
    IniFile blocked(box / "Stat.ini");
    expectWriteError(blocked, expectedMessage(box / "Stat.ini"));
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(box.path())) {
        left.insert(entry.path().filename().string());
    }
    // The lock file belongs to the blocked write, which got as far as locking before it failed.
    // The two earlier attempts had no folder to put one in, so they leave nothing.
    EXPECT_EQ(left, (std::set<std::string>{"plain", "Stat.ini", "Stat.ini.lock"}));
}

}  // namespace
}  // namespace tessaly
