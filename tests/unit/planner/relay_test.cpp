#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "relay/relay.h"
#include "tests/support/fakes.h"

namespace tessaly {
namespace {

constexpr const char* kInstall = "/opt/tessaly/";

struct RelayCase {
    const char* label;
    std::vector<std::string> args;
    std::string file;
    std::string params;
};

class RelayCases : public ::testing::TestWithParam<RelayCase> {};

TEST_P(RelayCases, OpensTheGrabberInTheInstallFolder) {
    const RelayCase& c = GetParam();
    test::FakeShell shell;
    std::ostringstream out;
    EXPECT_EQ(runRelay(c.args, kInstall, shell, out), 0);
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, c.file);
    EXPECT_EQ(shell.calls[0].params, c.params);
    EXPECT_EQ(shell.calls[0].workDir, kInstall);
    EXPECT_FALSE(shell.calls[0].waited);
    EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayCases,
    ::testing::Values(
        RelayCase{"Morv90And5", {"Morv", "90", "5"}, "/opt/tessaly/Morv.exe", "90 5"},
        RelayCase{"NoArguments", {}, "/opt/tessaly/.exe", " "},
        RelayCase{"TwoArguments", {"Morv", "90"}, "/opt/tessaly/Morv.exe", "90 "},
        RelayCase{"FourthDropped", {"Hesk", "30", "-1", "extra"}, "/opt/tessaly/Hesk.exe", "30 -1"},
        // The arguments arrive already split; a quoted one kept its blank.
        RelayCase{
            "QuotedArgumentPassedAsText", {"Morv", "9 0", "5"}, "/opt/tessaly/Morv.exe", "9 0 5"}),
    [](const ::testing::TestParamInfo<RelayCase>& info) { return std::string(info.param.label); });

class ThrowingShell : public test::FakeShell {
public:
    std::function<void()> raise;
    std::error_code open(const std::string&, const std::string&,
                         const std::filesystem::path&) override {
        raise();
        return {};
    }
};

TEST(Relay, ErrorWhileStartingIsOneLineAndStatusZero) {
    ThrowingShell shell;
    struct Case {
        std::function<void()> raise;
        std::string line;
    };
    for (const Case& c : {Case{[] { throw std::runtime_error("Zugriff verweigert"); },
                               "Exception: Zugriff verweigert\n"},
                          Case{[] { throw std::bad_alloc(); }, "EOutOfMemory: std::bad_alloc\n"},
                          Case{[] { throw 42; }, "Exception: Unbekannter Fehler\n"}}) {
        shell.raise = c.raise;
        std::ostringstream out;
        EXPECT_EQ(runRelay({"Morv", "90", "5"}, kInstall, shell, out), 0);
        EXPECT_EQ(out.str(), c.line);
    }
}

}  // namespace
}  // namespace tessaly
