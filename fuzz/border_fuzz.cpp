// Fuzzes the border picture reader on BMP files: the headers, the palette and the rows. A picture
// that reads is checked against its own size and placed as the window would place the game.
#include "fuzzfile.h"
#include "video/borderpicture.h"
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto p = yub::readborderbmp(fuzzing::fuzzfile("border.bmp", data, size));
    if (!p) return 0;
    if (p->width < 1 || p->height < 1 || p->width > 4096 || p->height > 4096 ||
        p->pixels.size() != size_t(p->width) * size_t(p->height))
        std::abort();
    if (p->x < 0 || p->y < 0 || (p->width >= 160 && p->x + 160 > p->width) ||
        (p->height >= 144 && p->y + 144 > p->height))
        std::abort();
    return 0;
}
