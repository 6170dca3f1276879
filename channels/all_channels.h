#pragma once

#include <array>

#include "channels/hesk.h"
#include "channels/morv.h"
#include "channels/pell.h"
#include "channels/quil.h"
#include "channels/tobu.h"
#include "channels/yorn.h"

namespace tessaly {

// Every channel the suite knows: the one list that the programs, their
// scripts, the settings, the monitor and the simulator take their channels
// from. The order is the monitor's: channels it finds running in the same
// poll join its chooser in this order.
inline constexpr std::array<const ChannelProfile*, 6> kAllProfiles{
    &kMorvProfile, &kHeskProfile, &kPellProfile, &kTobuProfile, &kYornProfile, &kQuilProfile,
};

}  // namespace tessaly
