/*
 * Runs the built programs as real processes for the integration tests. InstalledSuite copies them
 * into the test's folder, starts the channel simulator there, reads its port from its output and
 * then adds the test's own settings; recorders started later are observed through Stat.ini and the
 * files they leave. Process holds a child the test started itself, while the /proc helpers find
 * programs by executable, whoever started them, which is how teardown reaches those that recorders
 * launched.
 */
#include "tests/integration/harness.h"

#include <signal.h>

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "channels/channel_profile.h"
#include "common/ascii.h"
#include "common/ini_file.h"
#include "common/settings.h"
#include "common/stat_ini.h"
#include "platform/posix/child_process.h"

namespace tessaly::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The built programs and scripts (build/suite).
fs::path suiteDir() {
    return TESSALY_SUITE_DIR;
}

// Where the simulator keeps its generated base media between test programs.
fs::path simulatorCache() {
    return fs::temp_directory_path() / "tessaly-sim-cache";
}

}  // namespace

Process::Process(const fs::path& program, const std::vector<std::string>& args,
                 const fs::path& workDir, const fs::path& stdoutFile) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions options;
    options.workDir = workDir;
    // A program that reads standard input gets end of file at once instead of waiting for the
    // test's terminal.
    options.stdinFromNull = true;
    options.stdoutFile = stdoutFile;
    // Its own process group, so the test can end it with what it started.
    options.group = ChildOptions::Group::Own;
    const StartedChild child = startChild(argv, options);
    if (!child) {
        throw std::runtime_error("cannot start " + program.string() + ": " +
                                 std::strerror(child.error));
    }
    pid_ = child.pid;
}

Process::~Process() {
    stop();
}

// More than a query: the call that first sees the end stores the status and sets pid_ to -1,
// because the system may give the old id to another process, which must not be signalled.
bool Process::running() {
    if (pid_ <= 0) return false;
    const std::optional<int> ended = childEnded(pid_);
    if (!ended) return true;
    status_ = *ended;
    pid_ = -1;
    return false;
}

// Returns -1 when the time runs out and leaves the child running. For a child already seen to end,
// it returns the stored status again.
int Process::wait(std::chrono::milliseconds timeout) {
    if (!waitFor([this] { return !running(); }, timeout)) return -1;
    return status_;
}

void Process::stop() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    // The child gets three seconds to end by itself. The check of pid_ tells a timeout from a
    // stored status that happens to be -1.
    if (wait(3000ms) == -1 && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitForChild(pid_);
        pid_ = -1;
    }
}

namespace {

// The parent of `pid`, from /proc/<pid>/stat (after the name in parentheses:
// the state, then the parent's pid); -1 when it has gone.
pid_t parentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The name may itself contain parentheses or blanks, so the last ')' counts: "42 (a) b) S 7"
    // leaves " S 7", which gives parent 7.
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return -1;
    char state = 0;
    pid_t parent = -1;
    if (std::sscanf(text.c_str() + nameEnd + 1, " %c %d", &state, &parent) != 2) return -1;
    return parent;
}

}  // namespace

std::vector<pid_t> processesRunning(const fs::path& exe) {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Processes have numeric names; an entry such as "self" would list one of them twice.
        if (!allAsciiDigits(name)) continue;
        std::error_code linkError;
        // The link holds the resolved path, so `exe` must be canonical to match. A process that
        // has ended meanwhile, or whose link may not be read, is skipped.
        const fs::path target = fs::read_symlink(entry.path() / "exe", linkError);
        if (!linkError && target == exe) pids.push_back(std::stoi(name));
    }
    // A child the program is starting runs its executable until it has
    // replaced it (spawn, then exec): it is not a second instance.
    const std::vector<pid_t> all = pids;
    // Parents are looked up in the full copy, since erase_if rearranges `pids` while it runs. With
    // 40 and its child 41 both found, only 40 stays.
    std::erase_if(pids, [&all](pid_t pid) {
        return std::find(all.begin(), all.end(), parentOf(pid)) != all.end();
    });
    return pids;
}

void stopProgramsIn(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        // Canonical paths are needed to match the /proc links. A running script is not found this
        // way, because its link names the interpreter.
        for (const pid_t pid : processesRunning(fs::weakly_canonical(entry.path()))) {
            kill(pid, SIGKILL);
        }
    }
}

// Compares the executable's file name and the working folder, so a tool installed elsewhere is
// found, and one that works in another folder does not count.
bool runsIn(const std::string& exeName, const fs::path& workDir) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(workDir);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::error_code e1, e2;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", e1);
        if (e1 || exe.filename() != exeName) continue;
        const fs::path cwd = fs::read_symlink(entry.path() / "cwd", e2);
        if (!e2 && cwd == wanted) return true;
    }
    return false;
}

InstalledSuite::InstalledSuite(const std::vector<std::string>& simulatorArgs,
                               const Settings& extraKeys) {
    // Takes only the files directly in the build folder, not its subfolders.
    for (const auto& entry : fs::directory_iterator(suiteDir())) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), dir() / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }
    // The simulator writes the recorders' addresses for its port before it says it listens.
    std::vector<std::string> args{"--host",           "127.0.0.1",
                                  "--port",           "0",
                                  "--cache",          simulatorCache().string(),
                                  "--write-settings", (dir() / kSettingsFileName).string()};
    args.insert(args.end(), simulatorArgs.begin(), simulatorArgs.end());
    const fs::path out = dir() / "simulator.out";
    simulator_ = std::make_unique<Process>(dir() / "channel_sim", args, dir(), out);
    const std::regex listening(R"(listening on [0-9.]+:([0-9]+))");
    const bool up = waitFor(
        [&] {
            std::smatch m;
            const std::string text = readFile(out);
            if (!std::regex_search(text, m, listening)) return false;
            port_ = std::stoi(m[1]);
            return true;
        },
        120s);
    // The destructor's body does not run after a throw here, but simulator_ is already a complete
    // member, so its own destruction still stops the process.
    if (!up) throw std::runtime_error("the channel simulator did not start: " + readFile(out));

    // Has to come after the wait: the simulator writes this file before it reports its port, and
    // could otherwise overwrite the extra keys.
    IniFile settings(dir() / kSettingsFileName);
    for (const auto& [section, lines] : extraKeys) {
        for (const auto& [key, value] : lines) settings.writeString(section, key, value);
    }
}

InstalledSuite::~InstalledSuite() {
    // The simulator runs from this folder too, so this sweep already kills it; the reset then
    // finds the child ended.
    stopProgramsIn(dir());
    simulator_.reset();
}

std::string InstalledSuite::readStat(const std::string& section, const std::string& key) const {
    return iniReadValue(readFile(statIniPath(dir())), section, key, "");
}

std::unique_ptr<Process> InstalledSuite::startRecorder(const std::string& tag,
                                                       const std::vector<std::string>& args) {
    return std::make_unique<Process>(dir() / (tag + ".exe"), args, dir(), dir() / (tag + ".out"));
}

bool InstalledSuite::waitForRecording(const std::string& tag, std::chrono::seconds timeout) {
    return waitFor(
        [&] {
            // The file can exist while mkvmerge is still writing it, so the wait also requires
            // that no mkvmerge works in this folder.
            return iniValueIsTrue(readStat(infoSection(tag), std::string(kKeyShowButton))) &&
                   fs::exists(dir() / OutputFile(tag)) && !runsIn("mkvmerge", dir());
        },
        timeout);
}

std::string InstalledSuite::simulatorGet(const std::string& path) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const auto res = client.Get(path);
    // A failed request and any status but 200 give an empty string, the same as an empty body.
    return res && res->status == 200 ? res->body : std::string();
}

MkvInfo inspectMkv(const fs::path& file) {
    MkvInfo info;
    const std::string tracks = runCapture("mkvmerge -i '" + file.string() + "' 2>&1");
    info.ok = tracks.find("Matroska") != std::string::npos;
    // The track order matters: a file with audio as track 0 and video as track 1 would report
    // neither.
    info.hasVideo = tracks.find("Track ID 0: video") != std::string::npos;
    info.hasAudio = tracks.find("Track ID 1: audio") != std::string::npos;
    const std::string duration =
        runCapture("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" +
                   file.string() + "'");
    try {
        // stod stops at the line break, so "60.02" followed by one gives 60.02. Without a number
        // it throws, and the file counts as not ok.
        info.seconds = std::stod(duration);
    } catch (const std::exception&) {
        info.ok = false;
    }
    return info;
}

std::string goneDisplay() {
    // An X server for display n keeps its socket at X<n> in that folder. If X9173 exists, the
    // search moves on and returns ":9174".
    int n = 9173;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
    return ":" + std::to_string(n);
}

std::string runCapture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives the same empty result as a command without output; the
    // command's exit status is not passed on either.
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer;
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

}  // namespace tessaly::test
