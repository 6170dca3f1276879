#include "platform/windows/user_locale.h"

#include <clocale>

#include <windows.h>

#include <gtest/gtest.h>

#include "common/number_format.h"
#include "platform/windows/wide_text.h"

namespace tessaly {
namespace {

// Sizes and minutes are written with the separator of the user's regional
// settings: a comma on the German Windows the tests run on.
TEST(UserNumberFormat, NumbersTakeTheUsersDecimalSeparator) {
    wchar_t separator[8] = {};
    ASSERT_GT(GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8), 0);
    EXPECT_EQ(formatGeneral(1.5), "1.5") << "the C runtime starts in \"C\"";
    useUserNumberFormat();
    EXPECT_EQ(formatGeneral(1.5), "1" + narrow(separator) + "5");
    EXPECT_EQ(formatGeneral(3365012.0 / 1048576), "3,20912551879883");
    EXPECT_EQ(formatGeneral(1.33), "1,33");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace tessaly
