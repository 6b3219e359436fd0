// The picture of yub-headless: the renderer drawing every frame into the null video output, and
// the screenshot written from it at the end of the run.
#pragma once
#include "core/gb.h"
#include "output/gfxwrap.h"
#include "video/gbdrawyubsgb.h"
#include "video/gfxoutpal.h"
#include "video/sgb.h"
#include <string>

namespace yub {

struct theadlesspicture {
    tgfxwrapnull output; // 160 x 144, 32 bits per pixel
    tgfxoutpalwrapped pal{&output};
    tgbcolors colors;
    tgbdrawyubsgb draw;
    tsgb sgb;
    const tgb* machine = nullptr;

    theadlesspicture();
    // The DMG colours, once the machine knows its model.
    void afterpoweron(const tgb& gb);
    // FNV-1a over the picture of the last presented frame, continuing h.
    uint64_t hashframe(uint64_t h) const;
    // Throws with a one-line message when the file cannot be written. In SGB mode with the border
    // shown the picture is 256 x 224: the SGB's border with the game at 48, 40.

    void save(const std::string& file) const;
};

bool screenshotextensionok(const std::string& file);

} // namespace yub
