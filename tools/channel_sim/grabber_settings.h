#pragma once

#include <filesystem>

#include "tools/channel_sim/channel_simulator.h"

namespace tessaly::sim {

// Writes StreamBase of every channel, Quil's SegmentBase and the probe URL of
// a running simulator into an "Einstellungen.ini"; other keys stay as they are.
void writeGrabberSettings(const ChannelSimulator& simulator, const std::filesystem::path& file);

}  // namespace tessaly::sim
