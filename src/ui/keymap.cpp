#include "ui/keymap.h"
#include "driver/input.h"
#include <QKeySequence>
#include <utility>

namespace yub {

namespace {

// Keys that mean the same on the main block and the keypad.
constexpr std::pair<int, int> commonkeys[] = {
    {Qt::Key_Return, vk_return},
    {Qt::Key_Enter, vk_return},
    {Qt::Key_Shift, vk_shift},
    {Qt::Key_Control, vk_control},
    {Qt::Key_Alt, vk_menu},
    {Qt::Key_AltGr, vk_menu},
    {Qt::Key_Escape, vk_escape},
    {Qt::Key_Backspace, vk_back},
    {Qt::Key_Tab, vk_tab},
    {Qt::Key_Backtab, vk_tab},
    {Qt::Key_Pause, vk_pause},
    {Qt::Key_CapsLock, vk_capital},
    {Qt::Key_Space, vk_space},
    {Qt::Key_PageUp, vk_prior},
    {Qt::Key_PageDown, vk_next},
    {Qt::Key_End, vk_end},
    {Qt::Key_Home, vk_home},
    {Qt::Key_Left, vk_left},
    {Qt::Key_Up, vk_up},
    {Qt::Key_Right, vk_right},
    {Qt::Key_Down, vk_down},
    {Qt::Key_Insert, vk_insert},
    {Qt::Key_Delete, vk_delete},
    {Qt::Key_NumLock, vk_numlock},
    {Qt::Key_ScrollLock, vk_scroll},
};

// The numeric pad's own codes; with Num Lock off its keys arrive as the navigation keys above.
constexpr std::pair<int, int> keypadkeys[] = {
    {Qt::Key_Asterisk, vk_multiply}, {Qt::Key_Plus, vk_add},       {Qt::Key_Minus, vk_subtract},
    {Qt::Key_Slash, vk_divide},      {Qt::Key_Period, vk_decimal}, {Qt::Key_Comma, vk_decimal},
};

// Main-block punctuation. A shifted digit arrives as its symbol (Shift+1 as "!"), so the symbols
// of a US keyboard map back onto their digit: press and release then name the same key even when
// Shift is let go in between, and joypad 2's digit keys work while player 1 holds select (Shift).
constexpr std::pair<int, int> mainkeys[] = {
    {Qt::Key_Exclam, '1'},
    {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'},
    {Qt::Key_Ampersand, '7'},
    {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    {Qt::Key_ParenRight, '0'},
    {Qt::Key_Semicolon, vk_oem_1},
    {Qt::Key_Colon, vk_oem_1},
    {Qt::Key_Equal, vk_oem_plus},
    {Qt::Key_Plus, vk_oem_plus},
    {Qt::Key_Comma, vk_oem_comma},
    {Qt::Key_Less, vk_oem_comma},
    {Qt::Key_Minus, vk_oem_minus},
    {Qt::Key_Underscore, vk_oem_minus},
    {Qt::Key_Period, vk_oem_period},
    {Qt::Key_Greater, vk_oem_period},
    {Qt::Key_Slash, vk_oem_2},
    {Qt::Key_Question, vk_oem_2},
    {Qt::Key_QuoteLeft, vk_oem_3},
    {Qt::Key_AsciiTilde, vk_oem_3},
    {Qt::Key_BracketLeft, vk_oem_4},
    {Qt::Key_BraceLeft, vk_oem_4},
    {Qt::Key_Backslash, vk_oem_5},
    {Qt::Key_Bar, vk_oem_5},
    {Qt::Key_BracketRight, vk_oem_6},
    {Qt::Key_BraceRight, vk_oem_6},
    {Qt::Key_Apostrophe, vk_oem_7},
    {Qt::Key_QuoteDbl, vk_oem_7},
};

template <size_t n> int lookup(const std::pair<int, int> (&table)[n], int key) {
    for (const auto& [qt, vk] : table)
        if (qt == key) return vk;
    return 0;
}

template <size_t n> int reverselookup(const std::pair<int, int> (&table)[n], int code) {
    for (const auto& [qt, vk] : table)
        if (vk == code) return qt;
    return 0;
}

} // namespace

QString vkname(int vk) {
    if (vk < 0) return {};
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return QString(QChar(vk));
    if (vk >= vk_numpad0 && vk <= vk_numpad0 + 9) return QString("Num %1").arg(vk - vk_numpad0);
    if (vk >= vk_f1 && vk <= vk_f1 + 23) return QString("F%1").arg(vk - vk_f1 + 1);
    if (const int qt = reverselookup(keypadkeys, vk)) return "Num " + QKeySequence(qt).toString();
    if (const int qt = reverselookup(commonkeys, vk)) return QKeySequence(qt).toString();
    if (const int qt = reverselookup(mainkeys, vk)) return QKeySequence(qt).toString();
    return QString("key %1").arg(vk, 2, 16, QChar('0')).toUpper().replace("KEY", "key");
}

QKeySequence vksequence(int vk) {
    if (vk < 0) return {};
    if (vk >= vk_numpad0 && vk <= vk_numpad0 + 9)
        return QKeySequence((Qt::Key_0 + (vk - vk_numpad0)) | Qt::KeypadModifier);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return QKeySequence(vk);
    if (vk >= vk_f1 && vk <= vk_f1 + 23) return QKeySequence(Qt::Key_F1 + (vk - vk_f1));
    if (const int qt = reverselookup(keypadkeys, vk)) return QKeySequence(qt | Qt::KeypadModifier);
    if (const int qt = reverselookup(commonkeys, vk)) return QKeySequence(qt);
    if (const int qt = reverselookup(mainkeys, vk)) return QKeySequence(qt);
    return {};
}

int qtkeytovk(int qtkey, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    if (qtkey >= Qt::Key_0 && qtkey <= Qt::Key_9)
        return keypad ? vk_numpad0 + (qtkey - Qt::Key_0) : vk_0 + (qtkey - Qt::Key_0);
    // Qt's letter keys are the upper-case characters, as the key codes are.
    if (qtkey >= Qt::Key_A && qtkey <= Qt::Key_Z) return qtkey;
    if (qtkey >= Qt::Key_F1 && qtkey <= Qt::Key_F24) return vk_f1 + (qtkey - Qt::Key_F1);
    if (int vk = lookup(commonkeys, qtkey)) return vk;
    if (keypad)
        if (int vk = lookup(keypadkeys, qtkey)) return vk;
    return lookup(mainkeys, qtkey);
}

} // namespace yub
