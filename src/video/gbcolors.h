// How emulated colours become output colours: the GBC colour model with its imitation of the GBC
// screen, and the DMG colour schemes. Colours are 0x00BBGGRR (red in the low byte).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yub {

class tgbcolors {
  public:
    tgbcolors();
    // Settings read by buildcolortables.
    double gamma = 2.0;             // "Gamma"; 0 counts as 1
    double saturation = 0.85;       // "ColorSaturation"
    uint32_t whitepoint = 0xFFFFFF; // "ColorWhitepoint", 0x00BBGGRR
    bool applycorrection = false;   // set by the renderer: "LCDcolors" on GBC hardware

    void buildcolortables();
    uint32_t gbcolor(uint32_t c) const; // 15-bit GBC colour to 0x00BBGGRR

  private:
    std::array<uint16_t, 32> level{};
    std::array<uint8_t, 4096> output{};
    std::array<uint16_t, 4096> gammatab{}, contrast{};
    std::vector<uint32_t> mix; // [input k][output i][level h], 3 x 3 x 4096
};

struct tcolorpreset {
    std::array<uint32_t, 4> colors; // lightest first
    const char* name;
};
extern const std::array<tcolorpreset, 12> colorpresets;

// A DMG colour scheme: BG shades 0-3, window 0-3, OBP0 0-3, OBP1 0-3, and the LCD-off colour.
struct tdmgscheme {
    std::string name;
    std::array<uint32_t, 16> colors{};
    std::optional<uint32_t> lcdoff;
    uint32_t blankcolor() const { return lcdoff ? *lcdoff : colors[0]; }
};

tdmgscheme schemefrompreset(const tcolorpreset& p);
tdmgscheme defaultdmgscheme();
// A "COLORSCHEME=" line: 16 colours of 6 hex digits each followed by ".", optionally a 17th (the
// LCD-off colour), then the name. None for an invalid line.
std::optional<tdmgscheme> parsecolorscheme(const std::string& text);
std::string formatcolorscheme(const tdmgscheme& s);
// "ReflectorColor": empty or not hex gives none.
std::optional<uint32_t> parsereflectorcolor(const std::string& text);

} // namespace yub
