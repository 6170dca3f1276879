#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

// The state of an editable combo box as a form keeps it: its entries, the
// selected one and the text of its edit field.
struct ComboBox {
    std::vector<std::string> items;
    int index = -1;  // -1: no entry selected
    std::string text;

    // Selects entry `i`; out of range, none is selected and the text empties.
    void select(int i) {
        if (i >= 0 && i < static_cast<int>(items.size())) {
            index = i;
            text = items[static_cast<std::size_t>(i)];
        } else {
            index = -1;
            text.clear();
        }
    }
    // Text the user typed: it selects the entry it matches exactly, else none.
    void type(std::string typed) {
        text = std::move(typed);
        index = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i] == text) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
};

}  // namespace tessaly
