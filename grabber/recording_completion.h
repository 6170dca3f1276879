#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>

#include "channels/channel_profile.h"
#include "common/ini_file.h"
#include "common/recording_folder.h"
#include "ports/disk.h"
#include "ports/event_pump.h"
#include "ports/message_log.h"

namespace tessaly {

// Raised when the recording's disk has too little space left for what a
// step must write; the message says so for the user.
class NoSpaceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Below this a disk counts as full, and every step that writes leaves at
// least this much free: mkvmerge also writes an index, Stat.ini and the
// message log are rewritten or appended.
inline constexpr std::uintmax_t kMinFreeBytes = 1024 * 1024;

// What the end of a recording touches.
struct CompletionPorts {
    RecordingFolder& folder;
    EventPump& pump;  // tells whether the program is closing
    IniFile& ini;
    MessageLog& log;
    const Disk& disk;
};

// The end of a recording: its parts joined (merge script) into the joined
// file, mkvmerge started on it, and once mkvmerge has made its file the
// recording flagged finished ("ShowButton"). Errors leave as exceptions
// (std::runtime_error, NoSpaceError); the parts and the joined file stay.
class RecordingCompletion {
public:
    // `partPath` names part n of the recording.
    RecordingCompletion(const ChannelProfile& profile, CompletionPorts ports,
                        std::function<std::filesystem::path(std::int32_t)> partPath);

    // Joins parts 1..`parts` unless the joined file holds them already, then
    // starts mkvmerge; false when the program closed during the join (its
    // file is not complete and is not converted). Raises std::runtime_error
    // when the join failed or mkvmerge could not be started, NoSpaceError
    // when the disk has no room for the joined or the Matroska file.
    [[nodiscard]] bool start(std::int32_t parts);
    // A started mkvmerge runs and its end has not been seen.
    [[nodiscard]] bool mkvmergeRunning() const { return mkvmerge_.valid(); }
    // Whether the started mkvmerge has ended since the last look; then
    // conclude() says what came of it.
    [[nodiscard]] bool mkvmergeEnded();
    // Waits for the started mkvmerge's end, the window painting meanwhile;
    // false when the program closes first.
    [[nodiscard]] bool awaitMkvmerge();
    // After mkvmergeEnded() or awaitMkvmerge(): flags the recording finished when mkvmerge made
    // its file, else raises std::runtime_error.
    void conclude();
    // mkvmerge made the recording's Matroska file, and it is flagged finished.
    [[nodiscard]] bool finished() const { return finished_; }
    // Raises NoSpaceError unless the disk has room for `bytes` of `file`,
    // counting the space its old version frees.
    void requireSpaceFor(const std::string& file, std::uintmax_t bytes) const;

private:
    // Whether the joined file holds exactly parts 1..`parts` and is not older than any.
    [[nodiscard]] bool joinedFileHoldsParts(std::int32_t parts) const;
    [[nodiscard]] std::uintmax_t partsBytes(std::int32_t parts) const;

    const ChannelProfile& profile_;
    CompletionPorts ports_;
    std::function<std::filesystem::path(std::int32_t)> partPath_;
    std::future<int> mkvmerge_;  // the running mkvmerge's end
    int status_ = -1;            // of the mkvmerge whose end was seen last
    bool finished_ = false;
};

}  // namespace tessaly
