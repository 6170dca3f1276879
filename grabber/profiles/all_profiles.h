#pragma once

#include <array>

#include "grabber/profiles/hesk.h"
#include "grabber/profiles/morv.h"
#include "grabber/profiles/pell.h"
#include "grabber/profiles/quil.h"
#include "grabber/profiles/tobu.h"
#include "grabber/profiles/yorn.h"

namespace tessaly {

// Every channel the suite knows, in the order the programs are listed.
inline constexpr std::array<const ChannelProfile*, 6> kAllProfiles{
    &kMorvProfile, &kHeskProfile, &kYornProfile, &kTobuProfile, &kPellProfile, &kQuilProfile,
};

}  // namespace tessaly
