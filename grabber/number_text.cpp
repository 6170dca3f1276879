#include "grabber/number_text.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tessaly {

std::string NumToFileName(std::int32_t Number) {
    std::string digits = std::to_string(Number);
    if (Number >= 0 && digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    return digits;
}

double RundeAufStelle(double zahl, std::int32_t stellen) {
    const long double p = std::pow(10.0L, static_cast<long double>(stellen));
    // nearbyint follows the current rounding mode, round-half-even by default.
    return static_cast<double>(std::nearbyint(static_cast<long double>(zahl) * p) / p);
}

std::int32_t toInt32(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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

}  // namespace tessaly
