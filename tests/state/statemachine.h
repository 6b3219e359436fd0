// A program as a user runs it, for the state tests, the state benchmark and the state fuzz target:
// the machine with a cartridge made from a ROM image, the renderer drawing into a null picture, the
// sound unit and a Super Game Boy (for SGB mode), all attached and switched on. No test framework here.
#pragma once
#include "cart/romload.h"
#include "core/gb.h"
#include "output/gfxwrap.h"
#include "sound/gbsoundyub.h"
#include "state/savestate.h"
#include "video/gbdrawyubsgb.h"
#include "video/gfxoutpal.h"
#include "video/sgb.h"
#include <stdexcept>
#include <string>
#include <vector>

namespace yubtest {

struct tpicturemachine {
    yub::tgfxwrapnull output;
    yub::tgfxoutpalwrapped pal{&output};
    yub::tgbcolors colors;
    yub::tgbdrawyubsgb draw;
    yub::tsgb sgb; // used in SGB mode only
    yub::tgbsoundyub sound;
    yub::tcartsettings cartsettings;
    yub::tgb gb;
    yub::tmd5cache md5;

    // model as the setting "SystemMode": 3 chooses by the header.
    explicit tpicturemachine(const std::vector<uint8_t>& rom, int model = 3) {
        output.setscreensize(160, 144);
        output.init();
        pal.setscreensize(160, 144);
        pal.init();
        draw.gfxout = &pal;
        draw.colormodel = &colors;
        draw.sgb = &sgb;
        sgb.attachrenderer(&draw);
        cartsettings.SystemMode = model;
        cartsettings.UninitedWRAM = 1; // cartridge RAM never selected reads the same in every run
        std::string messages;
        auto cart = yub::loadromimage(rom.data(), rom.size(), messages, &cartsettings);
        if (!cart) throw std::runtime_error("the ROM image does not load: " + messages);
        gb.settings.SystemMode = model;
        gb.attachcart(std::move(cart));
        gb.attachsound(&sound);
        gb.attachsgb(&sgb);
        gb.attachrenderer(&draw);
        gb.poweron();
        draw.setdmgcolors();
    }
};

} // namespace yubtest
