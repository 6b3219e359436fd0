#include "ui/infotext.h"
#include "cart/romheader.h"
#include "settings/settingsloop.h"
#include "sound/soundoutput.h"
#include "ui/gfxwrapqtbase.h"
#include <cstdio>

namespace yub {

namespace {

std::string hex(unsigned value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

std::string checksumline(const char* name, unsigned stored, unsigned computed, int digits) {
    std::string line = std::string(name) + hex(stored, digits);
    return line + (stored == computed ? " (ok)" : " (computed " + hex(computed, digits) + ")");
}

} // namespace

std::string cartinfotext(const uint8_t* rom, size_t length, const std::string& mappername,
                         const std::string& path) {
    std::string t = "file: " + path + "\n";
    if (!rom || length < 0x150) return t + "the image is too short to hold a header\n";
    std::string title;
    // Printable bytes only: later titles end in the manufacturer code and the colour flag.
    for (size_t i = 0x134; i <= 0x143; ++i)
        if (rom[i] >= 0x20 && rom[i] < 0x7F) title += char(rom[i]);
    t += "title: " + title + "\n";
    t += "cartridge type: " + hex(rom[0x147], 2) + " " + carttypetext(rom[0x147]) + "\n";
    t += "mapper: " + mappername + "\n";
    t += "ROM size: " + romsizetext(rom[0x148]) + " (file " + std::to_string(length / 1024) + " KiB)\n";
    t += "RAM size: " + ramsizetext(rom[0x149]) + "\n";
    const uint8_t cgb = rom[0x143];
    t += std::string("GBC: ") + (cgb == 0xC0 ? "only" : (cgb & 0x80) ? "supported" : "no") + "\n";
    t += std::string("SGB: ") + (rom[0x146] == 0x03 && rom[0x14B] == 0x33 ? "supported" : "no") + "\n";
    // The header checksum the boot program checks, over 0x134-0x14C.
    uint8_t header = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) header = uint8_t(header - rom[i] - 1);
    t += checksumline("header checksum: ", rom[0x14D], header, 2) + "\n";
    // The global checksum: every byte of the image except the two that hold it.
    uint16_t global = 0;
    for (size_t i = 0; i < length; ++i)
        if (i != 0x14E && i != 0x14F) global = uint16_t(global + rom[i]);
    t += checksumline("global checksum: ", unsigned(rom[0x14E] << 8 | rom[0x14F]), global, 4) + "\n";
    return t;
}

std::string systeminfotext(tsettingsloop& loop) {
    std::string t;
    if (tgfxwrap* out = loop.output()) {
        t += "video output: " + out->describe() + "\n";
        t += std::string("vsync mode: ") + (loop.vsyncon ? "on" : "off") + "\n";
        // The back end is the last object of the chain, behind any filters.
        tgfxwrap* last = out;
        while (auto* proxy = dynamic_cast<tgfxwrapproxy*>(last)) last = proxy->target.get();
        if (auto* screen = dynamic_cast<tgfxwrapqtbase*>(last); screen && !screen->vsyncreason.empty())
            t += "output vsync: " + screen->vsyncreason + "\n";
        if (loop.vsyncon && loop.vsynctimed)
            t += "vsync timed mode: on\n";
        else if (!loop.vsyncon)
            t += std::string("vsync failure reason: ") + vsyncfailuretexts[loop.vsyncfailure] + "\n";
        t += std::string("fullscreen mode: ") + (loop.fullscreen ? "on" : "off") + "\n";
        t += "bpp: " + std::to_string(out->bitsperpixel) + "\n";
        t += "picture size: " + std::to_string(out->width) + " x " + std::to_string(out->height) + "\n";
    } else {
        t += "not using gfxwrap\n";
    }
    if (Tsoundoutput* s = loop.soundoutput(); s && loop.soundenabled)
        t += "sound output: " + s->getdescription() + "\n";
    else
        t += "sound disabled\n";
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.2f Hz", loop.refreshrate);
    t += std::string("display refresh rate: ") + (loop.refreshrate > 0 ? rate : "unknown") + "\n";
    return t;
}

std::string abouttext() {
    return "yub " YUB_VERSION "\n"
           "An emulator of the Game Boy, Game Boy Color and Super Game Boy, with a debugger.\n\n"
           "Right click the window (or press the menu key) for the commands; drop a ROM file on it to "
           "run it.";
}

} // namespace yub
