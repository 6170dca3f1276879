#pragma once

#include <map>
#include <span>
#include <string_view>

#include "ui/win32/win32_ports.h"

namespace tessaly::ui {

// A program's top-level window with standard controls: registers its class,
// takes the client size it is given, keeps the fonts of its controls, and
// passes the controls' notifications to `onCommand` and `onNotify`. Closing
// it ends the program's message loop unless `onClose` keeps it.
class TopWindow {
public:
    TopWindow(const wchar_t* className, DWORD style, int clientWidth, int clientHeight);
    virtual ~TopWindow();
    TopWindow(const TopWindow&) = delete;
    TopWindow& operator=(const TopWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }
    // `pixels` at 96 DPI on this system's screen: the windows are laid out
    // at 96 DPI and grow with the system's DPI.
    [[nodiscard]] int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

protected:
    // A notification `notification` of the control with the id `id`.
    virtual void onCommand(int id, int notification) = 0;
    // A notification of a common control (WM_NOTIFY).
    virtual void onNotify(const NMHDR& /*header*/) {}
    // True when the window handled its closing itself (it then stays, e.g.
    // hidden); false lets it close, which ends the message loop.
    virtual bool onClose() { return false; }
    // A visible child control in Tahoma of `fontPixels`; place and font are
    // given at 96 DPI.
    HWND control(const wchar_t* kind, std::string_view text, DWORD style, DWORD exStyle, Rect place,
                 int id, int fontPixels);
    // The control of the layout table with its caption, place and font.
    HWND control(const wchar_t* kind, const ControlLayout& layout, DWORD style, DWORD exStyle,
                 int id);
    // A push button that takes the focus.
    HWND button(const ControlLayout& layout, int id);
    // A label: its text centred or left as the table says, wrapped at its
    // words where it does.
    HWND label(const ControlLayout& layout, int id);
    // An editable drop-down box that takes the focus; its height is the
    // system's, the table's place gives the rest.
    HWND comboBox(const ControlLayout& layout, int id);
    // Tahoma of `fontPixels` at 96 DPI, kept while the window lives.
    HFONT font(int fontPixels);
    // Makes the Tab key move the focus through the controls made from the
    // layout table in `order` (the table's tabOrder()).
    void arrangeTabOrder(std::span<const ControlLayout* const> order);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int dpi_ = 96;
    HWND window_ = nullptr;
    std::map<int, HFONT> fonts_;
    std::map<std::string_view, HWND> named_;  // the controls made from a layout table, by name
};

}  // namespace tessaly::ui
