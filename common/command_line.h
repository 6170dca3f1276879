#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Splits a parameter text into arguments as Windows programs do: blanks and
// tabs separate, a stretch in double quotes belongs to one argument and loses
// its quotes.
[[nodiscard]] std::vector<std::string> splitWindowsArgs(std::string_view text);

// Argument `index` (from 0) of `args`, or "" when absent.
[[nodiscard]] std::string argOrEmpty(const std::vector<std::string>& args, std::size_t index);

}  // namespace tessaly
