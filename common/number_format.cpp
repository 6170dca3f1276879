/*
 * Formats a double with a given number of significant digits and the locale's decimal separator.
 * formatGeneral takes 18 decimal digits from to_chars, rounds them as text, drops trailing zeros
 * and lays the rest out around the exponent.
 */
#include "common/number_format.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <string_view>

namespace tessaly {
namespace {

// Digits taken from the binary value before rounding to the precision, as the
// platform's conversion does with its 18-digit intermediate.
constexpr int kIntermediateDigits = 18;

}  // namespace

char localeDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    if (conv == nullptr || conv->decimal_point == nullptr || conv->decimal_point[0] == '\0') {
        return '.';
    }
    return conv->decimal_point[0];
}

std::string formatGeneral(double value, int precision) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Negative zero ends here too and loses its sign; below, the first digit is never zero.
    if (value == 0) return "0";
    // At 18 nothing is dropped: digits[18] is then the string's terminating null, which is below
    // '5', so no rounding takes place.
    precision = std::clamp(precision, 1, kIntermediateDigits);

    // to_chars ignores the locale: "d.ddd...e+XX".
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, kIntermediateDigits - 1);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto ePos = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, ePos)) {
        if (c != '.') digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0),
                    text.data() + text.size(), exponent);
    // 1234.5 arrives as "1.2345...e+03", giving the digits 12345... and the exponent 4, that is
    // 0.12345 x 10^4.
    exponent += 1;  // value = 0.d1d2... x 10^exponent

    // A 5 in the first dropped digit rounds up.
    const bool roundUp = digits[static_cast<std::size_t>(precision)] >= '5';
    digits.resize(static_cast<std::size_t>(precision));
    if (roundUp) {
        // Carries through trailing nines. 999.96 at precision 4 keeps 9999 and drops a 6: all four
        // turn to 0, a 1 goes in front, the last 0 goes, and the exponent rises from 3 to 4,
        // giving "1000".
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[i - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const char separator = localeDecimalSeparator();
    std::string out = value < 0 ? "-" : "";
    const int count = static_cast<int>(digits.size());
    // Digits 12345 with exponent 4 give "1234.5", 12 with exponent 5 is filled up to "12000", and
    // 5 with exponent -3 gives "0.0005". One step lower, 5 with exponent -4 becomes "5E-5".
    if (exponent >= -3 && exponent <= precision) {
        if (exponent >= 1) {
            out += digits.substr(0, static_cast<std::size_t>(std::min(exponent, count)));
            if (exponent > count) out.append(static_cast<std::size_t>(exponent - count), '0');
            if (exponent < count) {
                out += separator;
                out += digits.substr(static_cast<std::size_t>(exponent));
            }
        } else {
            out += '0';
            out += separator;
            out.append(static_cast<std::size_t>(-exponent), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (count > 1) {
            out += separator;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent - 1);
    }
    return out;
}

}  // namespace tessaly
