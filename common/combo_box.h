#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ascii.h"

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
    // The first entry that begins with `typed` (letters in either case), as
    // a box that completes typed text offers it; none for an empty text.
    [[nodiscard]] const std::string* completion(std::string_view typed) const {
        if (typed.empty()) return nullptr;
        for (const std::string& item : items) {
            if (begins(item, typed)) return &item;
        }
        return nullptr;
    }
    // True when `shown`, the text of the box's edit field, stands for the
    // selected entry: it is not empty and the entry begins with it (letters
    // in either case), as the user typed it or the box completed it.
    [[nodiscard]] bool showsSelected(std::string_view shown) const {
        return index >= 0 && !shown.empty() &&
               begins(items[static_cast<std::size_t>(index)], shown);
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

private:
    [[nodiscard]] static bool begins(std::string_view item, std::string_view typed) {
        return item.size() >= typed.size() &&
               equalsIgnoreAsciiCase(item.substr(0, typed.size()), typed);
    }
};

}  // namespace tessaly
