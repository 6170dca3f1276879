#pragma once

#include <string>

namespace tessaly {

// The text of the standard error box: the message with a full stop added
// when it does not end in one.
[[nodiscard]] std::string standardErrorText(const std::string& message);

}  // namespace tessaly
