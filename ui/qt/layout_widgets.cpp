/*
 * Turns entries of the window layout table into Qt widgets. label() and edit() create a widget and
 * pass it through placed(), which gives it the table's name, geometry and font. applyTabOrder()
 * finds the widgets again by that name, so it has to run after they have been created and placed.
 */
#include "ui/qt/layout_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui/qt/qt_ports.h"

namespace tessaly::ui {

QString qs(std::string_view text) {
    // The size goes along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont windowFont(int pixels) {
    QFont font(windowFontFamily());
    font.setPixelSize(pixels);
    return font;
}

void place(QWidget& widget, const ControlLayout& control) {
    widget.setObjectName(qs(control.name));
    const Rect& r = control.place;
    widget.setGeometry(r.left, r.top, r.width, r.height);
    widget.setFont(windowFont(control.fontPixels));
}

QLabel* label(QWidget* parent, const ControlLayout& control, Qt::Alignment vertical) {
    auto* result = placed(new QLabel(qs(control.caption), parent), control);
    result->setAlignment((control.align == TextAlign::Center ? Qt::AlignHCenter : Qt::AlignLeft) |
                         vertical);
    result->setWordWrap(control.wraps);
    return result;
}

QLineEdit* edit(QWidget* parent, const ControlLayout& control) {
    auto* field = placed(new QLineEdit(parent), control);
    field->setPlaceholderText(qs(control.placeholder));
    if (control.placeholderTip) field->setToolTip(qs(control.placeholder));
    return field;
}

void applyWindowLayout(QWidget& window, const WindowLayout& layout) {
    window.setWindowTitle(qs(layout.title));
    window.setFont(windowFont(layout.fontPixels));
}

void applyTabOrder(QWidget& window, std::span<const ControlLayout* const> order) {
    QWidget* previous = nullptr;
    for (const ControlLayout* control : order) {
        // A name without a direct child of the window is skipped and the chain goes on from the
        // last widget found: with A, B, C and no B, Tab moves from A to C.
        auto* widget = window.findChild<QWidget*>(qs(control->name), Qt::FindDirectChildrenOnly);
        if (previous != nullptr && widget != nullptr) QWidget::setTabOrder(previous, widget);
        if (widget != nullptr) previous = widget;
    }
}

}  // namespace tessaly::ui
