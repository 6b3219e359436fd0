// The frame blender: what is shown is the average of this frame and the one before, which steadies
// programs that flicker sprites on alternate frames.
#include "output/filters.h"
#include <cstring>

namespace yub {

void tgfxwrapantiflicker::init() {
    tgfxwrapproxy::init();
    if (bitsperpixel < 16) throw tgfxerror("unsupported bpp " + std::to_string(bitsperpixel));
    if (frames <= 0) frames = 2;
    linepitch = width * bytesperpixel;
    framesize = linepitch * height;
    ring.assign(size_t(frames), std::vector<uint8_t>(size_t(framesize), 0));
    index = 0;
    firstdone = false;
}

void tgfxwrapantiflicker::framebegin() {
    index = (index + 1) % frames;
    surface = ring[size_t(index)].data();
    pitch = linepitch;
    surfacesize = framesize;
}

void tgfxwrapantiflicker::frameend() {
    surface = nullptr;
    target->framebegin();
    const uint8_t* cur = ring[size_t(index)].data();
    uint8_t* prev = ring[size_t((index + frames - 1) % frames)].data();
    // The first frame has nothing before it: it is blended with itself.
    if (!firstdone) std::memcpy(prev, cur, size_t(framesize)), firstdone = true;
    if (uint8_t* t = target->surface)
        for (int y = 0; y < height; ++y)
            blendbytes(t + ptrdiff_t(y) * target->pitch, cur + size_t(y) * size_t(linepitch),
                       prev + size_t(y) * size_t(linepitch), linepitch, bitsperpixel);
    target->frameend();
}

} // namespace yub
