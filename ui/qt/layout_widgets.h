#pragma once

#include <span>
#include <string_view>

#include <QFont>
#include <QString>

#include "common/window_layout.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace tessaly::ui {

[[nodiscard]] QString qs(std::string_view text);

// The windows' font (windowFontFamily) at `pixels`.
[[nodiscard]] QFont windowFont(int pixels);

// Gives `widget` the control's name, place and font.
void place(QWidget& widget, const ControlLayout& control);

// `widget`, named, placed and in its font.
template <typename W>
W* placed(W* widget, const ControlLayout& control) {
    place(*widget, control);
    return widget;
}

// The control's label: its caption, its alignment across (`vertical` gives
// the alignment from top to bottom) and its word wrap.
QLabel* label(QWidget* parent, const ControlLayout& control, Qt::Alignment vertical);

// The control's edit field with its placeholder, also as its tooltip where
// the table says so.
QLineEdit* edit(QWidget* parent, const ControlLayout& control);

// The window's title and font; its size is the caller's (fixed or not).
void applyWindowLayout(QWidget& window, const WindowLayout& layout);

// Makes the Tab key move the focus through `window`'s controls in `order`
// (the layout table's tabOrder()).
void applyTabOrder(QWidget& window, std::span<const ControlLayout* const> order);

}  // namespace tessaly::ui
