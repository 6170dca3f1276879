/*
 * Creates a native top-level window and routes its messages to the virtual handlers of a derived
 * class. The constructor passes `this` to CreateWindowExW, and windowProc stores it with the
 * window and finds the object through it from then on. The derived class then builds its controls
 * with the helpers here, which scale the table's 96 DPI measures and note each table control by
 * name. arrangeTabOrder() relies on those names and so comes after the controls.
 */
#include "ui/win32/top_window.h"

namespace tessaly::ui {

TopWindow::TopWindow(const wchar_t* className, DWORD style, int clientWidth, int clientHeight) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TopWindow::windowProc;
    windowClass.hInstance = instance;
    // The program's icon (resource 1), in the title bar and on the taskbar.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Windows expects a system colour plus one here, to tell it from a null brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = className;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered

    const HDC screen = GetDC(nullptr);
    // Read before the first call of scaled(), which would otherwise count with 96. At 144 DPI a
    // width of 100 becomes 150.
    dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    RECT frame{0, 0, scaled(clientWidth), scaled(clientHeight)};
    // Grows the client area by borders and title bar. Left and top can turn negative, so the
    // window's size is taken as a difference.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    // Notifications reach onCommand only once window_ is set, after creation.
    const HWND window = CreateWindowExW(0, className, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                        frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                        nullptr, instance, this);
    // Until this line windowProc hands messages to the default handling, since the derived class's
    // part of the object does not exist yet while the window is being created.
    window_ = window;
}

TopWindow::~TopWindow() {
    // A closed window is already gone, hence the test. Its controls go with it, and only after
    // that are the fonts they used deleted.
    if (IsWindow(window_)) DestroyWindow(window_);
    for (const auto& [pixels, font] : fonts_) DeleteObject(font);
}

HWND TopWindow::control(const wchar_t* kind, std::string_view text, DWORD style, DWORD exStyle,
                        Rect place, int id, int fontPixels) {
    // fontPixels goes in unscaled because font() scales it; doing so here as well would apply the
    // DPI twice.
    const HWND created = createControl(
        window_, kind, text, style, exStyle,
        {scaled(place.left), scaled(place.top), scaled(place.width), scaled(place.height)}, id,
        font(fontPixels));
    if (std::wstring_view(kind) == L"EDIT" || std::wstring_view(kind) == L"COMBOBOX") {
        useNarrowMargins(created);
    }
    return created;
}

HWND TopWindow::control(const wchar_t* kind, const ControlLayout& layout, DWORD style,
                        DWORD exStyle, int id) {
    // The map keeps a view of the name, not a copy, so the table's text must stay valid for
    // arrangeTabOrder().
    return named_[layout.name] =
               control(kind, layout.caption, style, exStyle, layout.place, id, layout.fontPixels);
}

HWND TopWindow::button(const ControlLayout& layout, int id) {
    return control(L"BUTTON", layout, BS_PUSHBUTTON | WS_TABSTOP, 0, id);
}

HWND TopWindow::label(const ControlLayout& layout, int id) {
    // Centring wins over the wrap setting, as SS_CENTER wraps at words by itself.
    const DWORD style = layout.align == TextAlign::Center ? SS_CENTER
                        : layout.wraps                    ? SS_LEFT
                                                          : SS_LEFTNOWORDWRAP;
    return control(L"STATIC", layout, style, 0, id);
}

HWND TopWindow::comboBox(const ControlLayout& layout, int id) {
    // A combo box's height includes its open list.
    constexpr int kDropDownHeight = 200;
    Rect place = layout.place;
    place.height = kDropDownHeight;
    // Calls the overload without a table entry because the height differs from the table's, and
    // therefore enters the name itself.
    return named_[layout.name] = control(L"COMBOBOX", layout.caption,
                                         CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                                         0, place, id, layout.fontPixels);
}

void TopWindow::arrangeTabOrder(std::span<const ControlLayout* const> order) {
    // The first control found goes to the top, and each later one directly behind the one before
    // it.
    HWND previous = HWND_TOP;
    for (const ControlLayout* layout : order) {
        const auto found = named_.find(layout->name);
        if (found == named_.end()) continue;
        // The dialog manager moves the focus along the controls' z-order.
        SetWindowPos(found->second, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = found->second;
    }
}

HFONT TopWindow::font(int fontPixels) {
    HFONT& font = fonts_[fontPixels];
    // A new key starts as null, which leads to the font's creation; later calls with the same size
    // share the handle.
    if (font == nullptr) font = windowFont(scaled(fontPixels));
    return font;
}

LRESULT CALLBACK TopWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TopWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && self->window_ == window) {
        if (message == WM_COMMAND) {
            self->onCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        }
        if (message == WM_NOTIFY) {
            self->onNotify(*reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        }
        // When onClose() returns false, the default handling destroys the window, and the
        // WM_DESTROY that follows posts the quit.
        if (message == WM_CLOSE && self->onClose()) return 0;
        if (message == WM_DESTROY) {
            PostQuitMessage(0);
            return 0;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace tessaly::ui
