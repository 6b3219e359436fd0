// The keyboard read from the X server whatever window has the focus: the key query the driver uses
// when "JoyKbFocus" is off (two players at one keyboard on two linked windows, or playing while
// another program has the focus).
#pragma once
#include "driver/input.h"

namespace yub {

// None where the display is no X server (Wayland, offscreen): the window's key events are used then.
tjoywinkb::tkeyquery x11keyquery();

} // namespace yub
