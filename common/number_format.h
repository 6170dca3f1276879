#pragma once

#include <string>

namespace tessaly {

// The general floating-point format with `precision` significant digits:
// rounded half away from zero, trailing zeros dropped, fixed notation for
// decimal exponents -3..15 (value = 0.d1d2... x 10^e), otherwise "d.dddE-n".
// The decimal separator is the one of the user's locale (LC_NUMERIC).
[[nodiscard]] std::string formatGeneral(double value, int precision = 15);

// The decimal separator of the current LC_NUMERIC locale.
[[nodiscard]] char localeDecimalSeparator();

}  // namespace tessaly
