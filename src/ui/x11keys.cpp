#include "ui/x11keys.h"
#include <QGuiApplication>
#include <array>
#include <chrono>
#include <memory>
#include <utility>
// Xlib's macros (None, Bool, Status, KeyPress) clash with Qt's names: included last.
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace yub {

namespace {

// The keysym of a key code; 0 for codes without one.
KeySym keysymof(int vk) {
    if (vk >= 'A' && vk <= 'Z') return XK_a + KeySym(vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + KeySym(vk - '0');
    if (vk >= vk_numpad0 && vk <= vk_numpad0 + 9) return XK_KP_0 + KeySym(vk - vk_numpad0);
    if (vk >= vk_f1 && vk <= vk_f1 + 23) return XK_F1 + KeySym(vk - vk_f1);
    static const std::pair<int, KeySym> named[] = {
        {vk_back, XK_BackSpace},
        {vk_tab, XK_Tab},
        {vk_return, XK_Return},
        {vk_shift, XK_Shift_L},
        {vk_control, XK_Control_L},
        {vk_menu, XK_Alt_L},
        {vk_pause, XK_Pause},
        {vk_capital, XK_Caps_Lock},
        {vk_escape, XK_Escape},
        {vk_space, XK_space},
        {vk_prior, XK_Prior},
        {vk_next, XK_Next},
        {vk_end, XK_End},
        {vk_home, XK_Home},
        {vk_left, XK_Left},
        {vk_up, XK_Up},
        {vk_right, XK_Right},
        {vk_down, XK_Down},
        {vk_insert, XK_Insert},
        {vk_delete, XK_Delete},
        {vk_multiply, XK_KP_Multiply},
        {vk_add, XK_KP_Add},
        {vk_subtract, XK_KP_Subtract},
        {vk_decimal, XK_KP_Decimal},
        {vk_divide, XK_KP_Divide},
        {vk_numlock, XK_Num_Lock},
        {vk_scroll, XK_Scroll_Lock},
        {vk_lshift, XK_Shift_L},
        {vk_rshift, XK_Shift_R},
        {vk_lcontrol, XK_Control_L},
        {vk_rcontrol, XK_Control_R},
        {vk_lmenu, XK_Alt_L},
        {vk_rmenu, XK_Alt_R},
        {vk_oem_1, XK_semicolon},
        {vk_oem_plus, XK_equal},
        {vk_oem_comma, XK_comma},
        {vk_oem_minus, XK_minus},
        {vk_oem_period, XK_period},
        {vk_oem_2, XK_slash},
        {vk_oem_3, XK_grave},
        {vk_oem_4, XK_bracketleft},
        {vk_oem_5, XK_backslash},
        {vk_oem_6, XK_bracketright},
        {vk_oem_7, XK_apostrophe},
    };
    for (const auto& [code, sym] : named)
        if (code == vk) return sym;
    return 0;
}

// The pressed keys of the whole keyboard, asked of the server at most once a millisecond: the
// joypads ask for each of their keys in turn.
struct tkeymap {
    Display* display;
    std::array<std::array<KeyCode, 2>, 256> codes{}; // a generic Shift, Ctrl or Alt is either side
    char keys[32] = {};
    std::chrono::steady_clock::time_point read;

    explicit tkeymap(Display* d) : display(d) {
        for (int vk = 8; vk < 256; ++vk)
            if (const KeySym sym = keysymof(vk)) codes[size_t(vk)][0] = XKeysymToKeycode(d, sym);
        codes[vk_shift][1] = XKeysymToKeycode(d, XK_Shift_R);
        codes[vk_control][1] = XKeysymToKeycode(d, XK_Control_R);
        codes[vk_menu][1] = XKeysymToKeycode(d, XK_Alt_R);
    }
    bool pressed(int vk) {
        if (vk < 0 || vk > 255) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - read > std::chrono::milliseconds(1)) {
            XQueryKeymap(display, keys);
            read = now;
        }
        for (KeyCode c : codes[size_t(vk)])
            if (c && (keys[c >> 3] >> (c & 7) & 1)) return true;
        return false;
    }
};

} // namespace

tjoywinkb::tkeyquery x11keyquery() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return {};
    auto map = std::make_shared<tkeymap>(x11->display());
    return [map](int vk) { return map->pressed(vk); };
}

} // namespace yub
