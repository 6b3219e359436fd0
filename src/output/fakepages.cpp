// The page repeater: the same picture copied into the target's back buffer on every flip, so a
// frame shown on several vertical blanks looks the same on each.
#include "output/filters.h"
#include <cstring>

namespace yub {

void tgfxwrapfakepages::init() {
    tgfxwrapproxy::init();
    if (pages <= 0) pages = 1;
    linepitch = width * bytesperpixel;
    pagesize = linepitch * height;
    ring.assign(size_t(pages), std::vector<uint8_t>(size_t(pagesize), 0));
    index = 0;
    targetreadable = target->surfacereadable;
}

void tgfxwrapfakepages::framebegin() {
    surface = ring[size_t(index)].data();
    pitch = linepitch;
    surfacesize = pagesize;
}

void tgfxwrapfakepages::render() {
    uint8_t* t = target->surface;
    if (!t) return;
    const uint8_t* src = ring[size_t(index)].data();
    for (int y = 0; y < height; ++y)
        std::memcpy(t + ptrdiff_t(y) * target->pitch, src + size_t(y) * size_t(linepitch), size_t(linepitch));
}

bool tgfxwrapfakepages::drawpage() {
    target->framebegin();
    render();
    target->frameend();
    target->drawscreen();
    index = (index + 1) % pages;
    return index == 0;
}

} // namespace yub
