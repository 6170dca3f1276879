#pragma once

// What a Win32 window shows, read back from its controls.

#include <windows.h>

#include <ostream>
#include <string>

#include "ui/win32/win32_ports.h"

namespace tessaly::ui {

[[nodiscard]] inline bool operator==(const ControlPlace& a, const ControlPlace& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& out, const ControlPlace& p) {
    return out << p.left << ", " << p.top << ", " << p.width << " x " << p.height;
}

}  // namespace tessaly::ui

namespace tessaly::test {

using ui::ControlPlace;

// The control's place in its parent's client area.
[[nodiscard]] inline ControlPlace placeOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The control lies at the place given and is at least as large: a label
// grows to its text.
[[nodiscard]] inline bool placedAtLeast(const ControlPlace& shown, const ControlPlace& given) {
    return shown.left == given.left && shown.top == given.top && shown.width >= given.width &&
           shown.height >= given.height;
}

// The control is shown when its window is (the tests do not show the window).
[[nodiscard]] inline bool shown(HWND control) {
    return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

[[nodiscard]] inline SIZE clientSize(HWND window) {
    RECT r;
    GetClientRect(window, &r);
    return {r.right, r.bottom};
}

// The character height of the control's font in pixels.
[[nodiscard]] inline int fontPixels(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

[[nodiscard]] inline std::wstring fontFace(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font.lfFaceName;
}

[[nodiscard]] inline std::wstring wideText(HWND control) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The pixels an edit field has to spare when it shows `text` between its
// margins; below 0 it cuts the text.
[[nodiscard]] inline int editRoomFor(HWND edit, const std::wstring& text) {
    RECT client;
    GetClientRect(edit, &client);
    const auto margins = static_cast<DWORD>(SendMessageW(edit, EM_GETMARGINS, 0, 0));
    return client.right - LOWORD(margins) - HIWORD(margins) - ui::textExtent(edit, text).cx;
}

// The edit field inside an editable combo box.
[[nodiscard]] inline HWND comboEdit(HWND combo) {
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    GetComboBoxInfo(combo, &parts);
    return parts.hwndItem;
}

// A key typed into `control` as the keyboard delivers it.
inline void typeKey(HWND control, WPARAM virtualKey, wchar_t character) {
    SendMessageW(control, WM_KEYDOWN, virtualKey, 1);
    if (character != 0) SendMessageW(control, WM_CHAR, character, 1);
    SendMessageW(control, WM_KEYUP, virtualKey, 0xC0000001);
}

// What the keys left in the queue do, as the message loop would do it.
inline void processMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Each character as a key typed into `control`, followed by what it posted.
inline void typeText(HWND control, std::wstring_view text) {
    for (const wchar_t c : text) {
        typeKey(control, static_cast<WPARAM>(towupper(c)), c);
        processMessages();
    }
}

}  // namespace tessaly::test
