/*
 * Reads and builds the segment addresses for both ways of stepping. With fixed positions,
 * stepSegmentUrl derives each URL from the one before, using segmentNumber for the number inside
 * it. With a counter suffix, readStartNumber gives the first number and variantSegmentBase the
 * text that the counter is appended to. A piece that is no number raises std::runtime_error.
 */
#include "grabber/segment_urls.h"

#include <algorithm>
#include <stdexcept>

#include "grabber/number_text.h"

namespace tessaly {

namespace {

std::string_view piece(std::string_view text, std::size_t from, std::size_t count) {
    if (from >= text.size()) return {};
    return text.substr(from, count);
}

}  // namespace

std::int32_t segmentNumber(std::string_view url, int prefixLength, int numberWidth) {
    const std::string_view number =
        piece(url, static_cast<std::size_t>(prefixLength), static_cast<std::size_t>(numberWidth));
    try {
        return toInt32(number);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Die Segmentnummer '" + std::string(number) + "' in " +
                                 std::string(url) + " ist kein gültiger Integerwert");
    }
}

std::string stepSegmentUrl(std::string_view url, int prefixLength, int numberWidth,
                           int tailLength) {
    const auto prefixEnd = static_cast<std::size_t>(prefixLength);
    const auto numberEnd = prefixEnd + static_cast<std::size_t>(numberWidth);
    // Read first, so a bad number raises before any text is built. With prefix 3, width 2 and tail
    // 3, "seg41.ts?x" gives "seg42.ts": the tail length cuts off the rest.
    const std::int32_t value = segmentNumber(url, prefixLength, numberWidth);
    std::string next(url.substr(0, std::min(prefixEnd, url.size())));
    next += std::to_string(static_cast<std::int64_t>(value) + 1);
    next += piece(url, numberEnd, static_cast<std::size_t>(tailLength));
    return next;
}

std::int32_t readStartNumber(std::string_view line, char marker, int width) {
    const auto count = static_cast<std::size_t>(width);
    const auto at = line.rfind(marker);
    // For "v2_120.ts" with marker '_' and width 3 this is "120". A marker at the very end leaves
    // an empty piece, which toInt32 refuses.
    const std::string_view number =
        at == std::string_view::npos ? line.substr(0, count) : piece(line, at + 1, count);
    return toInt32(number);
}

std::string variantSegmentBase(std::string_view segmentBase, std::string_view playlistName) {
    const auto slash = segmentBase.rfind('/');
    // The slash stays in the base: "a/b/oldNum" with "low.m3u8" gives "a/b/lowNum". Without a
    // slash the result is the changed name alone.
    std::string base(slash == std::string_view::npos ? std::string_view{}
                                                     : segmentBase.substr(0, slash + 1));
    std::string name(playlistName);
    if (const auto ext = name.rfind(".m3u8"); ext != std::string::npos) {
        name.replace(ext, 5, "Num");
    }
    return base + name;
}

}  // namespace tessaly
