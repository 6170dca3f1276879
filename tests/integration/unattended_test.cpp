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

// A planned recording whose server gives no video at all (a portal's page for
// every segment, an encrypted stream) ends by itself once it has stored
// nothing for longer than planned, with one line for what repeated.
TEST(Unattended, AStreamThatNeverGivesVideoEnds) {
    InstalledSuite suite({"--window", "30"},
                         {{"Morv", {{"PauseSeconds", "2"}}}, {"Quil", {{"PauseSeconds", "2"}}}});
    const struct {
        std::string tag;
        std::string index;
        std::string fault;
        std::string waitLine;  // repeated at every pause
        std::string endLine;
    } cases[] = {
        {"Morv", "5", "html",
         "Morv Tessaly: Keine Videodaten: ", "Morv Tessaly: Die Aufnahme endet unfertig: seit "},
        {"Quil", "3", "encrypted",
         "Quil Tessaly: Der Datenstrom ist verschlüsselt (AES-128) und kann nicht aufgenommen "
         "werden. Nach der Pause wird es erneut versucht.",
         "Ursache: Der Datenstrom ist verschlüsselt (AES-128) und kann nicht aufgenommen "
         "werden.\n"},
    };
    std::vector<std::unique_ptr<Process>> recorders;
    for (const auto& c : cases) {
        ASSERT_NE(suite.simulatorGet("/_control/fault?kind=" + c.fault + "&channel=" + c.tag), "");
        recorders.push_back(suite.startRecorder(c.tag, {"1", c.index}));
    }
    for (std::size_t i = 0; i < recorders.size(); ++i) {
        SCOPED_TRACE(cases[i].tag);
        EXPECT_EQ(recorders[i]->wait(150s), 1) << "ends, and says it failed";
    }
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    const auto count = [&log](const std::string& text) {
        int n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        // Written again only for another segment, as the window moves on.
        EXPECT_GE(count(c.waitLine), 1) << log;
        EXPECT_LE(count(c.waitLine), 4) << log;
        EXPECT_GE(count(c.tag + " Tessaly: Die Meldung davor kam noch "), 1) << log;
        EXPECT_EQ(count(c.endLine), 1) << log;
        EXPECT_FALSE(fs::exists(suite.dir() / ("Einzelteile" + c.tag) / "0001.ts"));
    }
}

// What went wrong is named as it is, not as something that would mislead.
TEST(Unattended, FailuresNameTheirTrueCause) {
    const struct {
        const char* what;
        std::string fault;  // of the simulator, for every request
        std::string args;
        std::string removed;  // from the install folder
        int status;
        std::string logged;
    } cases[] = {
        {"no merge script", "", "1 5", "MergeMorv.cmd", 1,
         "Das Skript \"MergeMorv.cmd\", das die Teile zusammenfügt, fehlt"},
        {"resolution index out of range", "", "1 9", "", 1,
         "Fehlerhafter Startparameter! Ursache: Die Auflösung 9 gibt es nicht: Morv Tessaly kennt "
         "die Auflösungen 0 bis 5."},
        {"probe answered with 404 while the stream works", "no-probe", "1 5", "", 0,
         "/probe.txt antwortete mit dem HTTP-Status 404. Die Wiedergabeliste ließ sich laden: die "
         "Verbindung besteht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledSuite suite;
        if (!c.fault.empty()) {
            ASSERT_NE(suite.simulatorGet("/_control/fault?kind=" + c.fault), "");
        }
        if (!c.removed.empty()) fs::remove(suite.dir() / c.removed);
        auto morv = startWithEnv(suite, "", "Morv.exe", c.args);
        EXPECT_EQ(morv->wait(90s), c.status) << readFile(suite.dir() / "Morv.exe.err");
        const std::string log = readFile(suite.dir() / "Meldungen.txt");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("voller Datenträger"), std::string::npos) << log;
        EXPECT_EQ(log.find("Keine aktive Internetverbindung!"), std::string::npos) << log;
        EXPECT_EQ(log.find("kann nicht geöffnet werden"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace tessaly::test
