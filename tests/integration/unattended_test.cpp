// Programs that run with nobody at the screen: messages go to Meldungen.txt
// and standard error instead of waiting for a button, and a display that has
// gone does not stop a recording.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/harness.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts `program` of the install folder with `env` (arguments of env(1)) in
// place of the test's display settings, standard error into `program`.err.
std::unique_ptr<Process> startWithEnv(const InstalledSuite& suite, const std::string& env,
                                      const std::string& program, const std::string& args) {
    const std::string command = "exec env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + env +
                                " ./" + program + " " + args + " 2>" + program + ".err";
    return std::make_unique<Process>("/bin/sh", std::vector<std::string>{"-c", command},
                                     suite.dir(), suite.dir() / (program + ".out"));
}

TEST(Unattended, WithoutDisplayAMessageGoesToTheLogAndStandardErrorWithoutWaiting) {
    InstalledSuite suite;
    auto morv = startWithEnv(suite, "", "Morv.exe", "1 9");
    const std::string line = "Morv Tessaly: Fehlerhafter Startparameter!";
    // The box would wait for ever; only the path that goes on writes standard error.
    ASSERT_TRUE(waitFor(
        [&] { return readFile(suite.dir() / "Morv.exe.err").find(line) != std::string::npos; },
        30s))
        << readFile(suite.dir() / "Morv.exe.err");
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find(line), std::string::npos) << log;
}

TEST(Unattended, BadStartParameterNamesItsCauseInTheLog) {
    InstalledSuite suite;
    // A file where the parts folder belongs: no part can be stored.
    writeFile(suite.dir() / "EinzelteileMorv", "a file");
    auto morv = startWithEnv(suite, "", "Morv.exe", "1 5");
    EXPECT_NE(morv->wait(60s), -1) << "it ends by itself";
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Morv Tessaly: Fehlerhafter Startparameter! Ursache: In "
                       "\"EinzelteileMorv/\" kann kein Teil gespeichert werden. Der Ordner fehlt"),
              std::string::npos)
        << log;
    // Standard error shows what the box would have shown.
    EXPECT_NE(readFile(suite.dir() / "Morv.exe.err").find("Fehlerhafter Startparameter!\n"),
              std::string::npos);
}

TEST(Unattended, ARecorderWhoseDisplayHasGoneRecordsWithoutOne) {
    InstalledSuite suite;
    auto morv = startWithEnv(suite, "DISPLAY=" + goneDisplay(), "Morv.exe", "1 5");
    ASSERT_TRUE(suite.waitForRecording("Morv", 120s)) << readFile(suite.dir() / "Morv.exe.err");
    EXPECT_EQ(suite.readStat("StatsMorv", "Datei"), "6");
    EXPECT_EQ(morv->wait(30s), 0) << "nothing is left to do, and nobody could close it";
}

}  // namespace
}  // namespace tessaly::test
