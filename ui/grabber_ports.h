#pragma once

#include <memory>

#include "channels/channel_profile.h"
#include "common/ini_file.h"
#include "common/logged_message_box.h"
#include "common/message_log.h"
#include "common/recording_folder.h"
#include "grabber/plan_form.h"
#include "grabber/recording_engine.h"
#include "platform/shared/file_recording_lock.h"
#include "platform/shared/file_system_disk.h"
#include "platform/shared/system_ports.h"

namespace tessaly {

// What a recorder program wires for its recording and its planner, the same
// on every system: Stat.ini beside the programs, the message log and the one
// box that logs what it shows, the folder the program was started in as the
// recording's folder, the channel's lock there, and the file system's disk.
class GrabberPorts {
public:
    // `box` shows the messages; a line the log cannot take goes to `unlogged`.
    GrabberPorts(SystemPorts& system, const ChannelProfile& profile, MessageBox& box,
                 FileMessageLog::Unlogged unlogged);
    GrabberPorts(const GrabberPorts&) = delete;
    GrabberPorts& operator=(const GrabberPorts&) = delete;

    [[nodiscard]] RecordingPorts recording();
    [[nodiscard]] PlanPorts planning();

private:
    SystemPorts& system_;
    // A catch-up rewrites Stat.ini many times a second; written back at most
    // once a second, it still survives a power loss.
    WriteBackRule statWriteBack_;
    IniFile ini_;
    FileMessageLog log_;
    LoggedMessageBox messages_;
    RecordingFolder folder_;
    FileRecordingLock lock_;
    const FileSystemDisk disk_;
};

[[nodiscard]] std::unique_ptr<GrabberPorts> makeGrabberPorts(SystemPorts& system,
                                                             const ChannelProfile& profile,
                                                             MessageBox& box,
                                                             FileMessageLog::Unlogged unlogged);

}  // namespace tessaly
