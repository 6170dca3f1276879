#include "platform/windows/user_locale.h"

#include <clocale>

namespace tessaly {

void useUserNumberFormat() {
    // "" is the user's default locale, with the separator chosen in the
    // regional settings; the C runtime otherwise starts in "C".
    std::setlocale(LC_NUMERIC, "");
}

}  // namespace tessaly
