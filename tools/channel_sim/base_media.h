#pragma once

#include <filesystem>
#include <string>

namespace tessaly::sim {

// $XDG_CACHE_HOME/tessaly-channel-sim, or /tmp/tessaly-channel-sim-<uid>.
[[nodiscard]] std::filesystem::path defaultCacheDir();

// The bytes of the base segment of the given whole-second duration: a
// 320x180 H.264 test picture (PID 0x100, the first track) with a 64 kHz AAC
// tone (PID 0x101) whose frames fill exactly `seconds`, so copies of it line
// up without gap or overlap. Made once with ffmpeg into `cacheDir` and read
// from there afterwards; several processes may make it at the same time.
// Throws std::runtime_error with a readable reason, e.g. when ffmpeg is
// missing.
[[nodiscard]] std::string loadBaseSegment(const std::filesystem::path& cacheDir, int seconds);

}  // namespace tessaly::sim
