// Qt keys onto the key codes of the key tables.
#include "driver/input.h"
#include "ui/keymap.h"
#include <gtest/gtest.h>

using namespace yub;

namespace {

struct keycase {
    int qtkey;
    bool keypad;
    int vk;
};

const keycase cases[] = {
    // Joypad 1's default keys.
    {Qt::Key_Right, false, vk_right},
    {Qt::Key_Left, false, vk_left},
    {Qt::Key_Up, false, vk_up},
    {Qt::Key_Down, false, vk_down},
    {Qt::Key_S, false, 'S'},
    {Qt::Key_A, false, 'A'},
    {Qt::Key_Shift, false, vk_shift},
    {Qt::Key_Return, false, vk_return},
    {Qt::Key_Enter, true, vk_return}, // the keypad's Enter is Enter too
    {Qt::Key_Plus, true, vk_add},
    {Qt::Key_Minus, true, vk_subtract},
    {Qt::Key_Asterisk, true, vk_multiply},
    {Qt::Key_Slash, true, vk_divide},
    {Qt::Key_F2, false, vk_f2},
    {Qt::Key_F4, false, vk_f4},
    {Qt::Key_Escape, false, vk_escape},
    // Joypad 2's digits, and the keypad digits kept apart from them.
    {Qt::Key_1, false, '1'},
    {Qt::Key_8, false, '8'},
    {Qt::Key_0, true, vk_numpad0},
    {Qt::Key_7, true, vk_numpad0 + 7},
    // A shifted digit names the digit key, so its release matches its press.
    {Qt::Key_Exclam, false, '1'},
    {Qt::Key_Asterisk, false, '8'},
    // Main-block symbols are not the keypad's.
    {Qt::Key_Plus, false, vk_oem_plus},
    {Qt::Key_Minus, false, vk_oem_minus},
    {Qt::Key_Control, false, vk_control},
    {Qt::Key_Alt, false, vk_menu},
    {Qt::Key_F1, false, vk_f1},
    {Qt::Key_F12, false, vk_f12},
    {Qt::Key_Z, false, 'Z'},
    {Qt::Key_Space, false, vk_space},
    // With Num Lock off the keypad sends navigation keys; they keep their codes.
    {Qt::Key_Home, true, vk_home},
    {Qt::Key_Left, true, vk_left},
    // Keys without a code.
    {Qt::Key_Menu, false, 0},
    {Qt::Key_unknown, false, 0},
    {Qt::Key_VolumeUp, false, 0},
};

TEST(keymap, qtkeysmapontokeycodes) {
    for (const keycase& c : cases) {
        const Qt::KeyboardModifiers m = c.keypad ? Qt::KeypadModifier : Qt::NoModifier;
        EXPECT_EQ(qtkeytovk(c.qtkey, m), c.vk)
            << "Qt key 0x" << std::hex << c.qtkey << (c.keypad ? " (keypad)" : "");
    }
}

TEST(keymap, modifiersotherthankeypaddonotchangethecode) {
    EXPECT_EQ(qtkeytovk(Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier), 'S');
    EXPECT_EQ(qtkeytovk(Qt::Key_Plus, Qt::KeypadModifier | Qt::ShiftModifier), vk_add);
}

TEST(keymap, everycodefitsthekeystatearray) {
    for (int key = 0; key < 0x01FFFFFF; key += key < 0x10000 ? 1 : 0x1000) {
        const int vk = qtkeytovk(key, Qt::NoModifier);
        ASSERT_TRUE(vk >= 0 && vk < 256) << key;
        const int pad = qtkeytovk(key, Qt::KeypadModifier);
        ASSERT_TRUE(pad >= 0 && pad < 256) << key;
    }
}

} // namespace
