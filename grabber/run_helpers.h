#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "grabber/channel_profile.h"

namespace tessaly {

// The file-name text of a part number: at least four digits, leading zeros.
[[nodiscard]] std::string NumToFileName(std::int32_t Number);

// zahl rounded to `stellen` decimal places, halves to the even neighbour.
[[nodiscard]] double RundeAufStelle(double zahl, std::int32_t stellen);

// Whole-number conversion of a text: an optional sign and decimal digits,
// nothing else, within 32 bits. Raises std::runtime_error naming the text.
[[nodiscard]] std::int32_t toInt32(std::string_view text);

// Fixed-position segment number: the `numberWidth` characters after the first
// `prefixLength` as a decimal number. Raises std::runtime_error when they are
// no number.
[[nodiscard]] std::int32_t segmentNumber(std::string_view url, int prefixLength, int numberWidth);

// Fixed-position stepping: the first `prefixLength` characters unchanged, the
// next `numberWidth` read as a decimal number and raised by one, then at most
// `tailLength` of the characters after it. Pieces past the end are shorter or
// empty. Raises std::runtime_error when the number piece is no decimal number.
[[nodiscard]] std::string stepSegmentUrl(std::string_view url, int prefixLength, int numberWidth,
                                         int tailLength);

// Counter-suffix start number: the `width` characters after the last `marker`
// of `line` (the first `width` characters when there is none), as a decimal
// number. Raises std::runtime_error when they are no number.
[[nodiscard]] std::int32_t readStartNumber(std::string_view line, char marker, int width);

// The counter-suffix segment base of a variant: `segmentBase` with its last
// path element replaced by `playlistName`, ".m3u8" turned into "Num".
[[nodiscard]] std::string variantSegmentBase(std::string_view segmentBase,
                                             std::string_view playlistName);

// The parameter text for mkvmerge that wraps MergedFile into OutputFile.
[[nodiscard]] std::string mkvmergeParameters(const ChannelProfile& profile);

}  // namespace tessaly
