#include "common/combo_box.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(ComboBox, CompletionIsTheFirstEntryThatBeginsWithTheTypedText) {
    const ComboBox minutes{{"15", "30", "45", "60", "75", "90", "105", "120"}, -1, "120"};
    const std::pair<const char*, const char*> cases[] = {
        {"4", "45"}, {"1", "15"},    {"10", "105"},   {"12", "120"},     {"120", "120"},
        {"9", "90"}, {"2", nullptr}, {"46", nullptr}, {"1200", nullptr}, {"", nullptr},
    };
    for (const auto& [typed, offered] : cases) {
        const std::string* item = minutes.completion(typed);
        if (offered == nullptr) {
            EXPECT_EQ(item, nullptr) << typed;
        } else {
            ASSERT_NE(item, nullptr) << typed;
            EXPECT_EQ(*item, offered) << typed;
        }
    }
    const ComboBox letters{{"Abend", "abends"}, -1, ""};
    ASSERT_NE(letters.completion("aB"), nullptr);
    EXPECT_EQ(*letters.completion("aB"), "Abend");
}

}  // namespace
}  // namespace tessaly
