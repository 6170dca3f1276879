// A recording on a disk that fills up: nothing recorded is lost, the
// recording counts as finished only once mkvmerge made its file, and an
// unattended recorder goes on by itself once space is free again. The
// recording folder is a small tmpfs (mounting needs root, as in CI); the
// join and mkvmerge on a full disk are rows of the engine's unit table.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/ini_file.h"
#include "common/stat_ini.h"
#include "tests/integration/harness.h"

namespace tessaly::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Segments as small as the simulator makes them (about 217 kB; the disk
// sizes below are chosen for that).
const std::vector<std::string> kSmallSegments = {"--segment-size", "1"};

// A tmpfs of `size` (as mount(8) writes it, e.g. "700k") at `dir`, detached
// when the object goes.
class TmpfsMount {
public:
    TmpfsMount(fs::path dir, const std::string& size) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] bool resize(const std::string& size) const {
        return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }

private:
    fs::path dir_;
    bool mounted_ = false;
    std::string error_;
};

// `recorder` recording one minute unattended in `workDir`, without a
// display; standard error goes to "Morv.err" beside the test's programs.
std::unique_ptr<Process> recordWithoutDisplay(const InstalledSuite& suite, const fs::path& workDir,
                                              const fs::path& recorder) {
    const std::string command = "exec env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '" +
                                recorder.string() + "' 1 5 2>>'" +
                                (suite.dir() / "Morv.err").string() + "'";
    return std::make_unique<Process>("/bin/sh", std::vector<std::string>{"-c", command}, workDir,
                                     suite.dir() / "Morv.out");
}

std::unique_ptr<Process> recordWithoutDisplay(const InstalledSuite& suite,
                                              const fs::path& workDir) {
    return recordWithoutDisplay(suite, workDir, suite.dir() / "Morv.exe");
}

// A key of Stat.ini beside the programs in `folder`.
std::string stat(const fs::path& folder, const std::string& section, const std::string& key) {
    return iniReadValue(readFile(statIniPath(folder)), section, key, "");
}

bool finishedIn(const fs::path& programs, const fs::path& workDir) {
    return iniValueIsTrue(stat(programs, "InfoMorv", "ShowButton")) &&
           fs::exists(workDir / "AusgabeMorv.mkv");
}

// The size of one part (all are alike); 0 when there is none.
std::uintmax_t partBytes(const fs::path& workDir) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(workDir / "EinzelteileMorv" / "0001.ts", ec);
    return ec ? 0 : size;
}

void expectPartsKept(const fs::path& workDir, int parts) {
    ASSERT_GT(partBytes(workDir), 0u);
    for (int n = 1; n <= parts; ++n) {
        const fs::path part = workDir / "EinzelteileMorv" / ("000" + std::to_string(n) + ".ts");
        std::error_code ec;
        EXPECT_EQ(fs::file_size(part, ec), partBytes(workDir)) << part;
    }
}

TEST(FullDisk, UnattendedRecordingWaitsForSpaceAndGoesOnWithNothingLost) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    constexpr std::uintmax_t kPage = 4096;
    struct Case {
        const char* name;
        std::uintmax_t room;  // on the recording's disk, beyond the programs there
        bool programsThere;   // the recorder, its scripts, Stat.ini and the log on that disk
        std::string line;     // the beginning of the line that says why it waits
        const char* stored;   // parts stored while it waits ("": not looked at)
        bool joined;          // the joined file is made while it waits
    };
    for (const Case& c : {
             Case{"a part", 700 * 1024, false,
                  "In \"EinzelteileMorv/\" kann kein Teil gespeichert werden. Auf dem "
                  "Datenträger ist kein Platz mehr frei. Die Teile bis 0003 bleiben erhalten. "
                  "Nach der Pause wird es erneut versucht.",
                  "3", false},
             // As a planned recording runs, in the install folder: Stat.ini and
             // the message log fill up with the parts.
             Case{"the install folder", 700 * 1024, true, "", "", false},
         }) {
        SCOPED_TRACE(c.name);
        InstalledSuite suite(kSmallSegments, {{"Morv", {{"PauseSeconds", "2"}}}});
        const fs::path disk = suite.dir() / "Aufnahmen";
        const std::vector<std::string> programs = {"Morv.exe", "Ordner löschenMorv.cmd",
                                                   "MergeMorv.cmd", "Einstellungen.ini"};
        std::uintmax_t size = c.room;
        for (const std::string& file : programs) {
            if (c.programsThere)
                size += (fs::file_size(suite.dir() / file) + kPage) / kPage * kPage;
        }
        const TmpfsMount mount(disk, std::to_string(size));
        ASSERT_TRUE(mount.mounted()) << mount.error();
        fs::path recorder = suite.dir() / "Morv.exe";
        fs::path programFolder = suite.dir();
        if (c.programsThere) {
            for (const std::string& file : programs) fs::copy(suite.dir() / file, disk / file);
            recorder = disk / "Morv.exe";
            programFolder = disk;
        } else {
            // The message log cannot be written either: its lines go to standard error.
            fs::create_directory(suite.dir() / "Meldungen.txt");
        }

        auto morv = recordWithoutDisplay(suite, disk, recorder);
        // Standard error, and the log where it can still be written.
        const auto said = [&] {
            return readFile(suite.dir() / "Morv.err") + readFile(programFolder / "Meldungen.txt");
        };
        ASSERT_TRUE(waitFor(
            [&] {
                const std::string text = said();
                return text.find("Morv Tessaly: " + c.line) != std::string::npos &&
                       text.find("Nach der Pause wird es erneut versucht.") != std::string::npos;
            },
            120s))
            << said();
        EXPECT_TRUE(morv->running()) << "it waits for space";
        EXPECT_EQ(stat(programFolder, "InfoMorv", "ShowButton"), "0");
        if (*c.stored != '\0') {
            EXPECT_EQ(stat(programFolder, "StatsMorv", "Datei"), c.stored);
            expectPartsKept(disk, std::stoi(c.stored));
        }
        std::error_code ec;
        EXPECT_EQ(fs::file_size(disk / "AusgabeMorv.ts", ec),
                  c.joined ? 6 * partBytes(disk) : static_cast<std::uintmax_t>(-1));
        EXPECT_FALSE(fs::exists(disk / "AusgabeMorv.mkv"));

        ASSERT_TRUE(mount.resize(std::to_string(size + 16 * 1024 * 1024)));
        EXPECT_EQ(morv->wait(120s), 0) << readFile(suite.dir() / "Morv.err");
        EXPECT_TRUE(finishedIn(programFolder, disk));
        EXPECT_EQ(stat(programFolder, "StatsMorv", "Datei"), "6");
        expectPartsKept(disk, 6);
        const MkvInfo mkv = inspectMkv(disk / "AusgabeMorv.mkv");
        EXPECT_TRUE(mkv.hasVideo && mkv.hasAudio);
        EXPECT_NEAR(mkv.seconds, 60, 1.5);
        stopProgramsIn(suite.dir());  // the monitor, which runs in the folder
    }
}

TEST(FullDisk, FailedMkvmergeLeavesTheRecordingUnfinishedAndANewStartConvertsItAgain) {
    InstalledSuite suite(kSmallSegments);
    // mkvmerge cannot write its file where a folder of that name is.
    fs::create_directory(suite.dir() / "AusgabeMorv.mkv");
    auto morv = recordWithoutDisplay(suite, suite.dir());
    EXPECT_EQ(morv->wait(120s), 1) << "a recorder without a display says it failed";
    const std::string log = readFile(suite.dir() / "Meldungen.txt");
    EXPECT_NE(log.find("Morv Tessaly: mkvmerge konnte \"AusgabeMorv.mkv\" nicht erstellen "
                       "(Rückgabewert 2). Die Aufnahme ist nicht fertig"),
              std::string::npos)
        << log;
    EXPECT_EQ(suite.readStat("StatsMorv", "Datei"), "6");
    EXPECT_EQ(suite.readStat("InfoMorv", "ShowButton"), "0");
    expectPartsKept(suite.dir(), 6);
    struct stat joined {};
    ASSERT_EQ(::stat((suite.dir() / "AusgabeMorv.ts").c_str(), &joined), 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(joined.st_size), 6 * partBytes(suite.dir()));

    // The same recording started again: mkvmerge runs on the joined file as it is.
    fs::remove(suite.dir() / "AusgabeMorv.mkv");
    morv = recordWithoutDisplay(suite, suite.dir());
    EXPECT_EQ(morv->wait(120s), 0) << readFile(suite.dir() / "Morv.err");
    EXPECT_TRUE(finishedIn(suite.dir(), suite.dir()));
    struct stat again {};
    ASSERT_EQ(::stat((suite.dir() / "AusgabeMorv.ts").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, joined.st_ino) << "joined again";
    expectPartsKept(suite.dir(), 6);
    const MkvInfo mkv = inspectMkv(suite.dir() / "AusgabeMorv.mkv");
    EXPECT_TRUE(mkv.hasVideo && mkv.hasAudio);
    EXPECT_NEAR(mkv.seconds, 60, 1.5);
}

}  // namespace
}  // namespace tessaly::test
