#pragma once

#include <string>

namespace tessaly {

// The commented "Einstellungen.ini" the installers put beside the programs
// when there is none: every key, each channel's section with example
// addresses, all of them commented out, so that the built-in addresses hold
// until the user enters real ones. Lines end in CR LF.
[[nodiscard]] std::string settingsTemplate();

}  // namespace tessaly
