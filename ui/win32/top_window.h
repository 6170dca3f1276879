#pragma once

#include <map>
#include <string_view>

#include "ui/win32/win32_ports.h"

namespace tessaly::ui {

// A program's top-level window with standard controls: registers its class,
// takes the client size it is given, keeps the fonts of its controls, and
// passes the controls' notifications to `onCommand`. Closing it ends the
// program's message loop.
class TopWindow {
public:
    TopWindow(const wchar_t* className, DWORD style, int clientWidth, int clientHeight);
    virtual ~TopWindow();
    TopWindow(const TopWindow&) = delete;
    TopWindow& operator=(const TopWindow&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }

protected:
    // A notification `notification` of the control with the id `id`.
    virtual void onCommand(int id, int notification) = 0;
    // A visible child control in Tahoma of `fontPixels`.
    HWND control(const wchar_t* kind, std::string_view text, DWORD style, DWORD exStyle,
                 ControlPlace place, int id, int fontPixels);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    std::map<int, HFONT> fonts_;
};

}  // namespace tessaly::ui
