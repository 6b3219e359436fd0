// Qt key events onto the key codes the input tables are written in (the virtual-key values of the
// keyboard the bindings were first made on), so key tables and settings files keep their meaning.
#pragma once
#include <QKeySequence>
#include <QString>
#include <Qt>

namespace yub {

// The key code for a Qt key; the keypad flag tells the numeric pad's keys from the main block's.
// 0 for keys that have no code.
int qtkeytovk(int qtkey, Qt::KeyboardModifiers modifiers);
// A key code's name as the key is labelled ("S", "Left", "Num +", "F4"); empty for -1 (unassigned).
QString vkname(int vk);
// The key sequence of a key code, for menus; empty for -1 and keys Qt has no name for.
QKeySequence vksequence(int vk);

} // namespace yub
