#include "output/gfxwrap.h"
#include <chrono>
#include <cstring>
#include <thread>

namespace yub {

tgfxwrap::~tgfxwrap() = default;

bool tgfxwrap::takechanged() {
    const bool c = changed != 0;
    changed = 0;
    return c;
}

void tgfxwrap::init() {
    changed = 1;
    surfacereadable = 1;
}

void tgfxwrap::setpal(const uint8_t*) { throw tgfxerror("tgfxwrap.setpal: operation not supported"); }
void tgfxwrap::getpal(uint8_t*) { throw tgfxerror("tgfxwrap.getpal: operation not supported"); }

void tgfxwrap::framebegin() {
    if (surface) frameend();
    surface = ownbuffer.data();
    pitch = ownpitch;
    surfacesize = int32_t(ownbuffer.size());
}

void tgfxwrap::frameend() { surface = nullptr; }

void tgfxwrap::drawscreen() {
    // An output that cannot show anything yet must not let the driver spin at full speed.
    if (vsyncactive() || !ready) std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

bool tgfxwrap::setpixelformat(int32_t bpp) {
    bitsperpixel = bpp;
    bytesperpixel = bpp / 8;
    redshift = greenshift = blueshift = redbits = greenbits = bluebits = 0;
    switch (bpp) {
        case 16: redshift = 11, greenshift = 5, redbits = 5, greenbits = 6, bluebits = 5; return true;
        case 24:
        case 32: redshift = 16, greenshift = 8, redbits = greenbits = bluebits = 8; return true;
        case 8: return true;
        default: bytesperpixel = 0; return false;
    }
}

void tgfxwrap::fakeinitialise() {
    ownbuffer.clear();
    ownbuffer.shrink_to_fit();
    if (bitsperpixel == 0) throw tgfxerror("tgfxwrap.fakeinitialise: bpp = 0");
    ownpitch = ((bitsperpixel + 7) / 8 * width + 3) & ~3;
    ownbuffer.assign(size_t(ownpitch) * size_t(height), 0);
    ++surfacegeneration;
}

std::string stripprefix(const std::string& classname, const std::string& prefix) {
    return classname.rfind(prefix, 0) == 0 ? classname.substr(prefix.size()) : classname;
}

void tgfxwrapproxy::init() {
    tgfxwrap::init();
    if (!target) throw tgfxerror("proxy: orig not set");
    syncfromtarget();
}

void tgfxwrapproxy::setscreensize(int32_t w, int32_t h) {
    target->setscreensize(w, h);
    syncfromtarget();
}

void tgfxwrapproxy::framebegin() {
    target->framebegin();
    syncfromtarget();
}

void tgfxwrapproxy::frameend() {
    target->frameend();
    syncfromtarget();
}

void tgfxwrapproxy::syncfromtarget() {
    const tgfxwrap& t = *target;
    surface = t.surface, pitch = t.pitch, surfacesize = t.surfacesize;
    bitsperpixel = t.bitsperpixel, bytesperpixel = t.bytesperpixel;
    redshift = t.redshift, greenshift = t.greenshift, blueshift = t.blueshift;
    redbits = t.redbits, greenbits = t.greenbits, bluebits = t.bluebits;
    width = t.width, height = t.height;
    fullscreen = t.fullscreen;
}

void tgfxwrapnull::init() {
    tgfxwrap::init();
    const int32_t bpp = wantedbpp ? wantedbpp : 32;
    if (width == 0 || height == 0) throw tgfxerror("tgfxwrapnull.init: width or height is 0");
    if (!setpixelformat(bpp)) throw tgfxerror("unsupported bits per pixel");
    fakeinitialise();
    keepspixels = true; // only the client writes the own buffer
    ready = 1;
}

void tgfxwrapnull::setscreensize(int32_t w, int32_t h) {
    if (surface) throw tgfxerror("tgfxwrapnull.setscreensize: called inside frame");
    ownbuffer.clear();
    ownbuffer.shrink_to_fit();
    width = w, height = h;
    ++surfacegeneration;
}

void tgfxwrapnull::setpal(const uint8_t* table) {
    if (bitsperpixel != 8) tgfxwrap::setpal(table);
    std::memcpy(palette, table, sizeof palette);
}

void tgfxwrapnull::getpal(uint8_t* table) {
    if (bitsperpixel != 8) tgfxwrap::getpal(table);
    std::memcpy(table, palette, sizeof palette);
}

} // namespace yub
