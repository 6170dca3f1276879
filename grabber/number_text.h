#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The numbers of a run as text: part file names, the rounded size, and whole
// numbers read from fields and playlists.
namespace tessaly {

// The file-name text of a part number: at least four digits, leading zeros.
[[nodiscard]] std::string NumToFileName(std::int32_t Number);

// zahl rounded to `stellen` decimal places, halves to the even neighbour.
[[nodiscard]] double RundeAufStelle(double zahl, std::int32_t stellen);

// Whole-number conversion of a text: an optional sign and decimal digits,
// nothing else, within 32 bits. Raises std::runtime_error naming the text.
[[nodiscard]] std::int32_t toInt32(std::string_view text);

}  // namespace tessaly
