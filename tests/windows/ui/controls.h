#pragma once

// What a Win32 window shows, read back from its controls.

#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/window_layout.h"
#include "platform/windows/wide_text.h"
#include "ui/win32/win32_ports.h"

namespace tessaly {

inline std::ostream& operator<<(std::ostream& out, const Rect& p) {
    return out << p.left << ", " << p.top << ", " << p.width << " x " << p.height;
}

}  // namespace tessaly

namespace tessaly::test {

// The control's place in its parent's client area.
[[nodiscard]] inline Rect placeOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The control lies at the place given and is at least as large: a label
// grows to its text.
[[nodiscard]] inline bool placedAtLeast(const Rect& shown, const Rect& given) {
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

[[nodiscard]] inline std::wstring cueBanner(HWND edit) {
    wchar_t text[64] = {};
    SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(text), 64);
    return text;
}

[[nodiscard]] inline std::wstring className(HWND control) {
    wchar_t kind[64] = {};
    GetClassNameW(control, kind, 64);
    return kind;
}

// The texts of the tooltips the window owns, per tool window.
[[nodiscard]] inline std::vector<std::pair<HWND, std::wstring>> tooltipsOf(HWND window) {
    struct Found {
        HWND owner;
        std::vector<std::pair<HWND, std::wstring>> tools;
    } found{window, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND candidate, LPARAM data) -> BOOL {
            auto& f = *reinterpret_cast<Found*>(data);
            if (className(candidate) != TOOLTIPS_CLASSW ||
                GetWindow(candidate, GW_OWNER) != f.owner) {
                return TRUE;
            }
            const auto count = SendMessageW(candidate, TTM_GETTOOLCOUNT, 0, 0);
            for (int i = 0; i < count; ++i) {
                wchar_t text[80] = {};
                TOOLINFOW tool{};
                tool.cbSize = sizeof tool;
                tool.lpszText = text;
                SendMessageW(candidate, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool));
                f.tools.emplace_back(reinterpret_cast<HWND>(tool.uId), text);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.tools;
}

// Each control of `layout` (with the ids `ids`, in the order of its
// controls()) is in `window` at its place, in its font, with its caption,
// placeholder and tooltip. A label lies at its place and may have grown to
// its text (one of width 0 is sized to its text), a combo box's height is
// the system's, and the calendar takes at most its place.
template <typename Layout, typename Id, std::size_t N>
void expectBuiltFrom(HWND window, const Layout& layout, const std::array<Id, N>& ids) {
    static_assert(N == std::tuple_size_v<decltype(layout.controls())>);
    EXPECT_EQ(narrow(wideText(window)), layout.window.title);
    EXPECT_EQ(clientSize(window).cx, layout.window.width);
    EXPECT_EQ(clientSize(window).cy, layout.window.height);
    std::vector<std::pair<HWND, std::wstring>> tips;
    for (std::size_t i = 0; i < N; ++i) {
        const ControlLayout& c = *layout.controls()[i];
        SCOPED_TRACE(std::string(c.name));
        const HWND control = GetDlgItem(window, static_cast<int>(ids[i]));
        ASSERT_NE(control, nullptr);
        const Rect shown = placeOf(control);
        const std::wstring kind = className(control);
        if (kind == L"Static" && c.place.width == 0) {
            EXPECT_EQ(shown.left, c.place.left);
            EXPECT_EQ(shown.top, c.place.top);
        } else if (kind == L"Static") {
            EXPECT_PRED2(placedAtLeast, shown, c.place);
        } else if (kind == L"ComboBox") {
            EXPECT_EQ((Rect{shown.left, shown.top, shown.width, 0}),
                      (Rect{c.place.left, c.place.top, c.place.width, 0}));
        } else if (kind == MONTHCAL_CLASSW) {
            EXPECT_EQ(shown.left, c.place.left);
            EXPECT_EQ(shown.top, c.place.top);
            EXPECT_LE(shown.width, c.place.width);
            EXPECT_LE(shown.height, c.place.height);
        } else {
            EXPECT_EQ(shown, c.place);
        }
        if (kind != MONTHCAL_CLASSW) {
            EXPECT_EQ(fontPixels(control), c.fontPixels);
            EXPECT_EQ(fontFace(control), L"Tahoma");
        }
        if (kind == L"Static" || kind == L"Button") {
            EXPECT_EQ(ui::windowText(control), c.caption);
            const auto style = GetWindowLongW(control, GWL_STYLE);
            if (kind == L"Static") {
                EXPECT_EQ((style & SS_TYPEMASK) == SS_CENTER, c.align == TextAlign::Center);
            }
        }
        if (kind == L"Edit") {
            EXPECT_EQ(cueBanner(control), widen(c.placeholder));
        }
        if (c.placeholderTip) tips.emplace_back(control, widen(c.placeholder));
    }
    EXPECT_EQ(tooltipsOf(window), tips);
}

// The Tab key moves the focus through `layout`'s tabOrder() (ids as for
// expectBuiltFrom), and from the last back to the first.
template <typename Layout, typename Id, std::size_t N>
void expectTabOrder(HWND window, const Layout& layout, const std::array<Id, N>& ids) {
    const auto idOf = [&](const ControlLayout* wanted) {
        for (std::size_t i = 0; i < N; ++i) {
            if (layout.controls()[i] == wanted) return static_cast<int>(ids[i]);
        }
        return -1;
    };
    const auto order = layout.tabOrder();
    HWND at = GetDlgItem(window, idOf(order.front()));
    for (std::size_t i = 1; i <= order.size(); ++i) {
        const int id = idOf(order[i % order.size()]);
        at = GetNextDlgTabItem(window, at, FALSE);
        // A combo box takes the focus through its edit field.
        if (at != nullptr && GetParent(at) != window) at = GetParent(at);
        EXPECT_EQ(GetDlgCtrlID(at), id) << order[i % order.size()]->name;
    }
}

}  // namespace tessaly::test
