/*
 * Turns numbers, segment addresses and file names into the text a recording needs, and reads
 * numbers back out of addresses. The address functions cut a piece by position or marker and pass
 * it to toInt32, so a missing or damaged number ends in std::runtime_error and not in a wrong
 * segment. No function keeps state between calls, so they can be called in any order.
 */
#include "grabber/run_helpers.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessaly {

std::string NumToFileName(std::int32_t Number) {
    std::string digits = std::to_string(Number);
    // 7 becomes "0007", while 12345 keeps its five digits. A negative number gets no zeros, since
    // they would land before its minus sign.
    if (Number >= 0 && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

double RundeAufStelle(double zahl, std::int32_t stellen) {
    // Scaling moves the wanted place to the units: 0.125 with two places becomes 12.5, rounds to
    // 12 and returns as 0.12. A negative `stellen` rounds to tens or hundreds.
    const long double p = std::pow(10.0L, static_cast<long double>(stellen));
    // nearbyint follows the current rounding mode, round-half-even by default.
    return static_cast<double>(std::nearbyint(static_cast<long double>(zahl) * p) / p);
}

std::int32_t toInt32(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // The sign is taken off by hand because std::from_chars accepts no leading plus.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // 64 bits hold the magnitude 2147483648, which is valid only with a minus; the range is
    // checked after the sign is applied.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // std::from_chars would itself read a minus, so "+-5" has to be refused here. The test on
    // `end` below refuses trailing characters, as in "12a".
    const bool allDigits = !digits.empty() && digits.front() != '-' && digits.front() != '+';
    if (!allDigits || ec != std::errc() || end != digits.data() + digits.size()) {
        throw std::runtime_error("'" + std::string(text) + "' ist kein gültiger Integerwert");
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) {
        throw std::runtime_error("'" + std::string(text) + "' ist kein gültiger Integerwert");
    }
    return static_cast<std::int32_t>(value);
}

namespace {

std::string_view piece(std::string_view text, std::size_t from, std::size_t count) {
    // substr throws std::out_of_range for a start past the end; an empty piece lets toInt32 report
    // the bad number instead.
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
        // Raised anew so that the message also names the whole URL.
        throw std::runtime_error("Die Segmentnummer '" + std::string(number) + "' in " +
                                 std::string(url) + " ist kein gültiger Integerwert");
    }
}

std::string stepSegmentUrl(std::string_view url, int prefixLength, int numberWidth,
                           int tailLength) {
    const auto prefixEnd = static_cast<std::size_t>(prefixLength);
    const auto numberEnd = prefixEnd + static_cast<std::size_t>(numberWidth);
    const std::int32_t value = segmentNumber(url, prefixLength, numberWidth);
    std::string next(url.substr(0, std::min(prefixEnd, url.size())));
    // Added in 64 bits, so the largest 32-bit number can still be raised without overflow.
    next += std::to_string(static_cast<std::int64_t>(value) + 1);
    next += piece(url, numberEnd, static_cast<std::size_t>(tailLength));
    return next;
}

std::int32_t readStartNumber(std::string_view line, char marker, int width) {
    const auto count = static_cast<std::size_t>(width);
    const auto at = line.rfind(marker);
    const std::string_view number =
        at == std::string_view::npos ? line.substr(0, count) : piece(line, at + 1, count);
    return toInt32(number);
}

std::string variantSegmentBase(std::string_view segmentBase, std::string_view playlistName) {
    const auto slash = segmentBase.rfind('/');
    std::string base(slash == std::string_view::npos ? std::string_view{}
                                                     : segmentBase.substr(0, slash + 1));
    std::string name(playlistName);
    if (const auto ext = name.rfind(".m3u8"); ext != std::string::npos) {
        // 5 is the length of ".m3u8"; a name without it is appended unchanged.
        name.replace(ext, 5, "Num");
    }
    return base + name;
}

std::string mkvmergeParameters(const ChannelProfile& profile) {
    // Takes audio track 1 and video track 0, without subtitles or tags, and puts the video first.
    // mkvmerge applies such options to the input named after them, so they must stay before
    // MergedFile.
    return "-o \"" + OutputFile(profile) +
           "\"  \"--forced-track\" \"0:no\" \"--forced-track\" \"1:no\" \"-a\" \"1\" \"-d\" \"0\" "
           "\"-S\" \"-T\" \"--no-global-tags\" \"--no-chapters\" \"(\" \"" +
           MergedFile(profile) + "\" \")\" \"--track-order\" \"0:0,0:1\"";
}

}  // namespace tessaly
