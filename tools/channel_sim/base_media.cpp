/*
 * Makes the short MPEG-TS clips from which the simulated segments are built, and keeps them in a
 * per-user cache folder. A cached clip that passes a quick check is returned at once. Otherwise
 * ffmpeg writes a new one under a temporary name, which is read back, checked and only then moved
 * to its final name. Failures on the way to usable bytes end in std::runtime_error.
 */
#include "tools/channel_sim/base_media.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "common/file_replacement.h"
#include "platform/posix/child_process.h"
#include "tools/channel_sim/ts_template.h"

namespace tessaly::sim {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, which usable() rejects, so callers need no
// separate test for existence.
std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A quick test of form: whole 188-byte packets, the first beginning with the sync byte 0x47. The
// emptiness test comes first, since zero is also a multiple of the packet size and bytes[0] needs
// a byte to read.
bool usable(const std::string& bytes) {
    return !bytes.empty() && bytes.size() % kTsPacketSize == 0 && bytes[0] == 0x47;
}

// Blocks until ffmpeg has ended. A failed start, a failed wait and a non-zero exit status each
// throw with their own message.
void runFfmpeg(const std::vector<std::string>& args) {
    ChildOptions options;
    options.searchPath = true;
    const StartedChild ffmpeg = startChild(args, options);
    // Tested before the general start failure, so that the most likely cause gets a message saying
    // how to install ffmpeg.
    if (ffmpeg.error == ENOENT) {
        throw std::runtime_error(
            "ffmpeg was not found on PATH. The channel simulator needs it once to make its base "
            "media (Debian: apt-get install ffmpeg).");
    }
    if (!ffmpeg) {
        throw std::runtime_error(std::string("ffmpeg could not be started: ") +
                                 std::strerror(ffmpeg.error));
    }
    const int status = waitForChild(ffmpeg.pid);
    if (status < 0) throw std::runtime_error("waiting for ffmpeg failed");
    if (status != 0) throw std::runtime_error("ffmpeg failed to make the base media");
}

}  // namespace

fs::path defaultCacheDir() {
    // An empty variable counts as unset; otherwise the folder would become relative to the working
    // directory.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
        return fs::path(xdg) / "tessaly-channel-sim";
    }
    return fs::path("/tmp") / ("tessaly-channel-sim-" + std::to_string(getuid()));
}

std::string loadBaseSegment(const fs::path& cacheDir, int seconds) {
    // The duration is part of the name, so clips of different length do not replace each other: 10
    // seconds give base-10s-v1.ts.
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
    WriteBackRule writeBack;
    FileReplacement part(target, writeBack);
    if (!part.isOpen()) {
        throw std::runtime_error("cannot write into the cache folder " + cacheDir.string());
    }
    // The test picture runs at 25 frames a second, so 10 seconds are 250 frames. The same number
    // serves as the keyframe distance below, and with scene cuts off the clip has one keyframe, at
    // its start.
    const int frames = seconds * 25;
    char audioSeconds[32];
    // One AAC frame (1024 samples) less than the segment: the encoder adds a
    // priming frame, so the audio fills the segment exactly.
    std::snprintf(audioSeconds, sizeof audioSeconds, "%.3f", seconds - 1024.0 / 64000.0);
    // The sine lasts 9.984 seconds for a 10-second clip, as 1024 / 64000 is 0.016. With the
    // priming frame that makes 625 AAC frames, exactly 10 seconds.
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
               part.path().string()});
    // Read and checked before the commit, so unusable output does not get the final name, and the
    // result does not depend on whether the commit succeeds.
    std::string bytes = readWhole(part.path());
    if (!usable(bytes)) {
        throw std::runtime_error("ffmpeg wrote no usable base segment to " + part.path().string());
    }
    // Another start may have put its copy there first; either is whole.
    (void)part.commit();
    return bytes;
}

}  // namespace tessaly::sim
