// Game controllers through SDL2's game controller and joystick API. Only this library includes
// SDL; the rest of the driver sees controllers as tjoybase sources.
#pragma once
#include "driver/input.h"
#include <string>
#include <vector>

namespace yub {

// The factory the driver's controllerfactory takes: controller n (SDL device index; -1 the first
// connected, a pad of known layout first) as a source with the 48 standard inputs. A controller
// that is missing or cannot be opened reads as absent.
tjoyfactory sdljoyfactory();

// Controllers present now, and the name of one (for the joypad configuration dialog).
int sdljoycount();
std::string sdljoyname(int n);
// The names of all present, in device order.
std::vector<std::string> sdljoynames();

} // namespace yub
