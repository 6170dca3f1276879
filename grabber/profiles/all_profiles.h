#pragma once

#include <array>

#include "grabber/profiles/hesk.h"
#include "grabber/profiles/morv.h"
#include "grabber/profiles/pell.h"
#include "grabber/profiles/quil.h"
#include "grabber/profiles/tobu.h"
#include "grabber/profiles/yorn.h"

namespace tessaly {

// Every channel the suite knows: the one list that the programs, their
// scripts, the settings, the monitor and the simulator take their channels
// from. The order is the monitor's: channels it finds running in the same
// poll join its chooser in this order.
inline constexpr std::array<const ChannelProfile*, 6> kAllProfiles{
    &kMorvProfile, &kHeskProfile, &kPellProfile, &kTobuProfile, &kYornProfile, &kQuilProfile,
};

}  // namespace tessaly
