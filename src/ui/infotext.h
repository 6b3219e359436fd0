// The texts of the "Cart info", "System info" and About boxes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace yub {

class tsettingsloop;

// Header facts of a ROM image: title, cartridge type and the controller emulating it, sizes, the
// model flags and both checksums, stored and computed. An image too short for a header says so.
std::string cartinfotext(const uint8_t* rom, size_t length, const std::string& mappername,
                         const std::string& path);
// The video output in use with its vsync state and why, the sound output and the display.
std::string systeminfotext(tsettingsloop& loop);
std::string abouttext();

} // namespace yub
