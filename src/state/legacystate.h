// The older fixed-layout state files, read only.
#pragma once
#include "state/savestate.h"
#include <string>
#include <vector>

namespace yub {

class tgb;

// The first byte is the ROM name's length (1 to 255) and the next three are zero.
bool islegacystate(const std::vector<uint8_t>& image);
// Result 2 with the stored ROM name when the state belongs to another ROM (mode 0 without the
// ignore flag); raises tstateerror for a file too short for its layout.
tloadresult loadlegacystate(const std::vector<uint8_t>& image, tgb& gb, const std::string& loadedrom,
                            bool ignoreromname, int mode);

} // namespace yub
