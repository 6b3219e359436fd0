// The demo program the desktop runs when it starts without a ROM: built from demo.asm by yub-asm
// while the program is built.
#pragma once
#include <cstdint>
#include <span>

namespace yub {

std::span<const uint8_t> demorom();

} // namespace yub
