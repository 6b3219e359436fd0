// The options of the colour model, with the defaults of a fresh settings file. Field names are the
// keys of the settings file; the settings record (settings/settingsrecord.h) holds this part with
// the rest.
#pragma once
#include "video/gbcolors.h"
#include <array>
#include <cstdint>

namespace yub {

struct tcolorsettings {
    double Gamma = 2.0;
    double ColorSaturation = 0.85;
    int32_t ColorWhitepoint = 0xFFFFFF;
    int32_t Interpolation = 0;

    // Besides the table: the DMG colours as the colour model holds them (BG, window, OBP0, OBP1,
    // four shades each).
    std::array<uint32_t, 16> colors = defaultdmgscheme().colors;
};

} // namespace yub
