#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The segment addresses of a playlist: their numbers and the next one.
namespace tessaly {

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

}  // namespace tessaly
