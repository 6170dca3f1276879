#pragma once

// Holds a Qt window against the layout table it was built from.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "common/window_layout.h"
#include "ui/qt/layout_widgets.h"
#include "ui/qt/qt_ports.h"

namespace tessaly::test {

// Each control of `layout` is in `window` under its name, at its place (a
// label of width 0 only at its corner: it is sized to its text), in its font,
// with its caption, alignment, word wrap, placeholder and tooltip.
template <typename Layout>
void expectBuiltFrom(const QWidget& window, const Layout& layout) {
    EXPECT_EQ(window.windowTitle(), ui::qs(layout.window.title));
    EXPECT_EQ(window.size(), QSize(layout.window.width, layout.window.height));
    EXPECT_EQ(window.font().pixelSize(), layout.window.fontPixels);
    EXPECT_EQ(window.font().family(), ui::windowFontFamily());
    for (const ControlLayout* control : layout.controls()) {
        SCOPED_TRACE(std::string(control->name));
        const auto* widget = window.findChild<QWidget*>(ui::qs(control->name));
        ASSERT_NE(widget, nullptr);
        const Rect& r = control->place;
        if (r.width == 0) {
            EXPECT_EQ(widget->pos(), QPoint(r.left, r.top));
        } else {
            EXPECT_EQ(widget->geometry(), QRect(r.left, r.top, r.width, r.height));
        }
        EXPECT_EQ(widget->font().pixelSize(), control->fontPixels);
        EXPECT_EQ(widget->font().family(), ui::windowFontFamily());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            EXPECT_EQ(label->text(), ui::qs(control->caption));
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask,
                      control->align == TextAlign::Center ? Qt::AlignHCenter : Qt::AlignLeft);
            EXPECT_EQ(label->wordWrap(), control->wraps);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), ui::qs(control->caption));
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
            EXPECT_EQ(edit->placeholderText(), ui::qs(control->placeholder));
            EXPECT_EQ(edit->toolTip(),
                      control->placeholderTip ? ui::qs(control->placeholder) : QString());
        }
    }
}

}  // namespace tessaly::test
