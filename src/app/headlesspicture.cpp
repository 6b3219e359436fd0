#include "app/headlesspicture.h"
#include "video/screenshot.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

namespace yub {

theadlesspicture::theadlesspicture() {
    output.setscreensize(160, 144);
    output.init();
    pal.setscreensize(160, 144);
    // Fixed entries the desktop program's main loop sets: black, and the overlay colours.
    pal.colors[0] = 0;
    static const uint32_t overlay[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                        0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (int i = 0; i < 8; ++i) pal.colors[size_t(248 + i)] = overlay[i];
    pal.init();
    draw.gfxout = &pal;
    draw.colormodel = &colors;
    draw.sgb = &sgb;
    sgb.attachrenderer(&draw);
}

void theadlesspicture::afterpoweron(const tgb& gb) {
    machine = &gb;
    if (gb.model.gbcmode || gb.model.gbcboot) return;
    if (gb.model.gbchw) {
        // A DMG program on GBC hardware without a boot ROM image: the colours the GBC boot ROM
        // gives programs it does not recognise (BG and window, then both object palettes).
        static const uint32_t bg[4] = {0xFFFFFF, 0x31FF7B, 0xC66300, 0x000000};
        static const uint32_t obj[4] = {0xFFFFFF, 0x8484FF, 0x393994, 0x000000};
        for (size_t i = 0; i < 4; ++i) {
            draw.scheme.colors[i] = draw.scheme.colors[4 + i] = bg[i];
            draw.scheme.colors[8 + i] = draw.scheme.colors[12 + i] = obj[i];
        }
        draw.scheme.lcdoff = bg[0];
    }
    draw.setdmgcolors();
    // The SGB's palettes take the entries the DMG colours just filled.
    if (gb.model.sgbmode || gb.model.sgbhw) sgb.sgbrefresh();
}

uint64_t theadlesspicture::hashframe(uint64_t h) const {
    for (uint8_t b : output.ownbuffer) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

void theadlesspicture::save(const std::string& file) const {
    trgbimage game = capturesurface(output);
    if (!machine || !(machine->model.sgbmode || machine->model.sgbhw) || !sgb.showborder)
        return savescreenshot(file, game);
    trgbimage whole;
    whole.width = 256, whole.height = 224;
    whole.rgb.resize(size_t(256 * 224 * 3));
    const auto& border = sgb.borderpixels(); // 0x00BBGGRR
    for (size_t i = 0; i < border.size(); ++i) {
        whole.rgb[3 * i] = uint8_t(border[i]);
        whole.rgb[3 * i + 1] = uint8_t(border[i] >> 8);
        whole.rgb[3 * i + 2] = uint8_t(border[i] >> 16);
    }
    for (int y = 0; y < 144 && y < game.height; ++y)
        std::memcpy(&whole.rgb[size_t(((40 + y) * 256 + 48) * 3)], &game.rgb[size_t(y * game.width * 3)],
                    size_t(std::min(game.width, 160) * 3));
    savescreenshot(file, whole);
}

bool screenshotextensionok(const std::string& file) {
    std::string ext = std::filesystem::path(file).extension().string();
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png" || ext == ".bmp";
}

} // namespace yub
