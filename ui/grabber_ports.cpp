/*
 * Wires one channel's recorder or planner from the ports the system supplies. The constructor
 * builds the shared pieces once, and recording() and planning() each pick the ones their side
 * needs, with planning() taking the smaller set. Both pass the same logging message box and the
 * same folder.
 */
#include "ui/grabber_ports.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "common/stat_ini.h"

namespace tessaly {

// Members are built in the order the header declares them, and later ones take earlier ones: ini_
// needs statWriteBack_, messages_ needs log_, lock_ needs folder_. A Tag of "abc" gives the lock
// file ".abc.lock".
GrabberPorts::GrabberPorts(SystemPorts& system, const ChannelProfile& profile, MessageBox& box,
                           FileMessageLog::Unlogged unlogged)
    : system_(system),
      statWriteBack_(system.clock(), std::chrono::seconds(1)),
      ini_(statIniPath(system.installFolder()), statWriteBack_),
      log_(system.installFolder(), std::string(profile.Title), system.clock(), std::move(unlogged)),
      messages_(box, log_),
      // The recording lands in the folder the program was started in.
      folder_(std::filesystem::current_path(), system.shell()),
      lock_(folder_ / ("." + std::string(profile.Tag) + ".lock")) {}

RecordingPorts GrabberPorts::recording() {
    return {system_.downloader(),
            system_.processes(),
            system_.pump(),
            messages_,
            log_,
            ini_,
            folder_,
            lock_,
            system_.clock(),
            disk_,
            systemFacts()};
}

PlanPorts GrabberPorts::planning() {
    return {folder_, messages_, system_.clock(), systemFacts()};
}

std::unique_ptr<GrabberPorts> makeGrabberPorts(SystemPorts& system, const ChannelProfile& profile,
                                               MessageBox& box, FileMessageLog::Unlogged unlogged) {
    return std::make_unique<GrabberPorts>(system, profile, box, std::move(unlogged));
}

}  // namespace tessaly
