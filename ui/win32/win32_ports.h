#pragma once

#include <windows.h>
// The core's port of that name; MessageBoxW is called by its own name.
#undef MessageBox

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/combo_box.h"
#include "common/window_layout.h"
#include "ports/clock.h"
#include "ports/event_pump.h"
#include "ports/message_box.h"

namespace tessaly::ui {

// The Win32 message loop as the core's EventPump. `dialogWindow` gets the
// keyboard's dialog handling (Tab between controls) in both loops.
class Win32EventPump final : public EventPump {
public:
    void processMessages() override;
    void processPaintEvents() override;
    [[nodiscard]] bool terminated() const override { return quitting_; }

    // The program's main loop until WM_QUIT; returns its exit code.
    int run();
    HWND dialogWindow = nullptr;

private:
    void dispatch(MSG& msg);
    void passCloseRequests();
    bool quitting_ = false;
    int exitCode_ = 0;
};

// SetTimer on a message-only window as the core's Ticker.
class Win32Ticker final : public Ticker {
public:
    Win32Ticker();
    ~Win32Ticker() override;
    Win32Ticker(const Win32Ticker&) = delete;
    Win32Ticker& operator=(const Win32Ticker&) = delete;

    [[nodiscard]] std::unique_ptr<Subscription> every(std::chrono::milliseconds interval,
                                                      std::function<void()> tick) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    UINT_PTR nextId_ = 1;
    std::map<UINT_PTR, std::function<void()>> ticks_;
};

// MessageBoxW with one OK button, captioned with the program's title. It logs
// nothing itself: the wiring wraps it in a LoggedMessageBox.
class Win32MessageBox final : public MessageBox {
public:
    explicit Win32MessageBox(std::string title) : title_(std::move(title)) {}
    void show(const std::string& text) override;

private:
    std::string title_;
};

// A visible child control of `parent` with `text`, `font` and the id `id`.
HWND createControl(HWND parent, const wchar_t* kind, std::string_view text, DWORD style,
                   DWORD exStyle, Rect place, int id, HFONT font);

// A control's text as UTF-8.
[[nodiscard]] std::string windowText(HWND control);

// The size `text` takes in the control's font; with `wrapWidth` > 0 broken
// into lines at its words, as a wrapping label shows it.
[[nodiscard]] SIZE textExtent(HWND control, const std::wstring& text, int wrapWidth = 0);

// Grows a label to its text as a label sized to its text does: a wrapping
// one in height, another in width. It keeps its place and never shrinks.
void growToText(HWND label, bool wrapped);

// One pixel before the text of an edit field (or a combo box's edit field)
// and none after it, as the windows' texts were laid out for.
void useNarrowMargins(HWND editOrCombo);

// The text a combo box's change `notification` leaves in it: on a selection
// the edit field still shows the old text, so the chosen entry's.
[[nodiscard]] std::string comboBoxText(HWND combo, int notification);

// Mirrors `box` to the combo box control: its entries, selection and text.
// Equal text is not rewritten, which would move the cursor of a typing user;
// the text a user typed stays with its caret also when the selection changes.
void showComboBox(HWND combo, const ComboBox& box);

// Centres the window on the screen's work area and shows it.
void showCentered(HWND window);

// Tahoma at `pixelSize` pixels, as the windows' controls use it.
[[nodiscard]] HFONT windowFont(int pixelSize);

// The program's arguments (without its name) as UTF-8.
[[nodiscard]] std::vector<std::string> commandLineArgs();

}  // namespace tessaly::ui
