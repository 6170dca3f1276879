#include "tools/channel_sim/base_media.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "tools/channel_sim/ts_template.h"

extern char** environ;

namespace tessaly::sim {
namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool usable(const std::string& bytes) {
    return !bytes.empty() && bytes.size() % kTsPacketSize == 0 && bytes[0] == 0x47;
}

void runFfmpeg(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ);
    if (rc == ENOENT) {
        throw std::runtime_error(
            "ffmpeg was not found on PATH. The channel simulator needs it once to make its base "
            "media (Debian: apt-get install ffmpeg).");
    }
    if (rc != 0) {
        throw std::runtime_error(std::string("ffmpeg could not be started: ") + std::strerror(rc));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waiting for ffmpeg failed");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("ffmpeg failed to make the base media");
    }
}

}  // namespace

fs::path defaultCacheDir() {
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
        return fs::path(xdg) / "tessaly-channel-sim";
    }
    return fs::path("/tmp") / ("tessaly-channel-sim-" + std::to_string(getuid()));
}

std::string loadBaseSegment(const fs::path& cacheDir, int seconds) {
    const fs::path target = cacheDir / ("base-" + std::to_string(seconds) + "s-v1.ts");
    if (std::string bytes = readWhole(target); usable(bytes)) return bytes;

    std::error_code ec;
    fs::create_directories(cacheDir, ec);
    if (ec) {
        throw std::runtime_error("cannot create the cache folder " + cacheDir.string() + ": " +
                                 ec.message());
    }
    // A private name, renamed into place when complete, so parallel starts
    // never read a half-written file.
    static std::atomic<unsigned> serial{0};
    const fs::path part = cacheDir / (target.filename().string() + "." + std::to_string(getpid()) +
                                      "." + std::to_string(serial++) + ".part");
    const int frames = seconds * 25;
    char audioSeconds[32];
    // One AAC frame (1024 samples) less than the segment: the encoder adds a
    // priming frame, so the audio fills the segment exactly.
    std::snprintf(audioSeconds, sizeof audioSeconds, "%.3f", seconds - 1024.0 / 64000.0);
    runFfmpeg({"ffmpeg",
               "-hide_banner",
               "-nostdin",
               "-loglevel",
               "error",
               "-y",
               "-f",
               "lavfi",
               "-i",
               "testsrc=size=320x180:rate=25:duration=" + std::to_string(seconds),
               "-f",
               "lavfi",
               "-i",
               std::string("sine=frequency=440:sample_rate=64000:duration=") + audioSeconds,
               "-map",
               "0:v",
               "-map",
               "1:a",
               "-c:v",
               "libx264",
               "-preset",
               "ultrafast",
               "-crf",
               "32",
               "-pix_fmt",
               "yuv420p",
               "-g",
               std::to_string(frames),
               "-keyint_min",
               std::to_string(frames),
               "-sc_threshold",
               "0",
               "-bf",
               "0",
               "-c:a",
               "aac",
               "-b:a",
               "48k",
               "-ac",
               "1",
               "-f",
               "mpegts",
               part.string()});
    std::string bytes = readWhole(part);
    if (!usable(bytes)) {
        fs::remove(part, ec);
        throw std::runtime_error("ffmpeg wrote no usable base segment to " + part.string());
    }
    fs::rename(part, target, ec);
    if (ec) fs::remove(part, ec);
    return bytes;
}

}  // namespace tessaly::sim
