#pragma once

#include <string_view>

// What a window's layout table says of the window and each of its controls;
// both front-ends build their windows from such tables.
namespace tessaly {

// A control's place in its window's client area: left, top, width, height
// in pixels at 96 DPI.
struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class TextAlign { Left, Center };

// One control as it is first shown.
struct ControlLayout {
    // The control's name in the form (the Qt object name).
    std::string_view name;
    Rect place;
    // The text it shows when built: a button's or label's caption.
    std::string_view caption = {};
    int fontPixels = 11;
    TextAlign align = TextAlign::Left;
    // A label that breaks its caption into lines at its words.
    bool wraps = false;
    // What an empty edit field shows in grey.
    std::string_view placeholder = {};
    // The placeholder is also the field's tooltip.
    bool placeholderTip = false;
};

struct WindowLayout {
    std::string_view title;
    int width = 0;  // client area, in pixels at 96 DPI
    int height = 0;
    int fontPixels = 11;
};

}  // namespace tessaly
