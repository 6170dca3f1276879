#pragma once

namespace tessaly {

// Numbers as the user writes them: the C runtime's LC_NUMERIC, which the
// number formatting reads its decimal separator from, follows the user's
// regional settings (a comma on a German Windows).
void useUserNumberFormat();

}  // namespace tessaly
