// The INI engine on Windows: files the private-profile functions read alike,
// and writers in parallel that lose nothing.

#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "platform/windows/wide_text.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

std::string profileString(const std::filesystem::path& file, std::string_view section,
                          std::string_view key) {
    wchar_t buffer[256] = {};
    GetPrivateProfileStringW(widen(section).c_str(), widen(key).c_str(), L"<none>", buffer, 256,
                             file.c_str());
    return narrow(buffer);
}

TEST(StatIni, ThePrivateProfileFunctionsReadWhatTheEngineWrote) {
    test::Sandbox sandbox;
    const auto file = sandbox / "Stat.ini";
    IniFile ini(file);
    ini.writeInteger(statsSection("Morv"), kKeyDatei, 6);
    ini.writeString(statsSection("Morv"), kKeyDateiname, "EinzelteileMorv\\0006.ts");
    ini.writeString(infoSection("Morv"), kKeyShowButton, "1");
    ini.writeInteger(statsSection("Morv"), kKeyDatei, 7);  // replaced in place

    const std::string stats = statsSection("Morv");
    EXPECT_EQ(profileString(file, stats, kKeyDatei), "7");
    EXPECT_EQ(profileString(file, stats, kKeyDateiname), "EinzelteileMorv\\0006.ts");
    EXPECT_EQ(profileString(file, infoSection("Morv"), kKeyShowButton), "1");
    EXPECT_EQ(profileString(file, stats, "Fehlt"), "<none>");
    // Its lock file is kept out of Explorer's sight.
    const DWORD lock = GetFileAttributesW((sandbox / "Stat.ini.lock").c_str());
    ASSERT_NE(lock, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(lock & FILE_ATTRIBUTE_HIDDEN);
}

TEST(StatIni, ParallelWritersLoseNothingWhileAnotherProgramReads) {
    test::Sandbox sandbox;
    const auto file = sandbox / "Stat.ini";
    constexpr int kWriters = 6;
    constexpr int kKeys = 20;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&file, w] {
            IniFile ini(file);  // a handle of its own, as another process has
            for (int k = 0; k < kKeys; ++k) {
                ini.writeInteger(statsSection("W" + std::to_string(w)), "K" + std::to_string(k), k);
            }
        });
    }
    // A reader that opens the file without sharing deletion, as the monitor
    // of another make might, delays the replacement but loses nothing.
    for (int i = 0; i < 50; ++i) (void)profileString(file, statsSection("W0"), "K0");
    for (auto& writer : writers) writer.join();

    const IniFile ini(file);
    for (int w = 0; w < kWriters; ++w) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(ini.readString(statsSection("W" + std::to_string(w)), "K" + std::to_string(k),
                                     "missing"),
                      std::to_string(k))
                << w << "/" << k;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(sandbox / "Stat.ini.tmp"));
}

}  // namespace
}  // namespace tessaly
