#pragma once

#include <QLineEdit>

namespace tessaly::test {

// True when `edit` shows its whole text without scrolling: the cursor then
// moves the text's full width from its start to its end. (A line edit
// scrolls when it paints, so each position is painted first.)
[[nodiscard]] inline bool showsWholeText(QLineEdit& edit) {
    const auto cursorAfterPaint = [&edit](int position) {
        edit.setCursorPosition(position);
        (void)edit.grab();
        return edit.inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int width = cursorAfterPaint(static_cast<int>(edit.text().size())) - cursorAfterPaint(0);
    return width >= edit.fontMetrics().horizontalAdvance(edit.text()) - 1;
}

}  // namespace tessaly::test
