// Attribute maps: which of the four game palettes colours each 8 x 8 cell of the 20 x 18 screen.
#include "video/sgb.h"
#include <algorithm>
#include <cstring>

namespace yub {

void tsgb::setcell(int x, int y, int palette) {
    uint8_t& b = attr[size_t(y * 5 + x / 4)];
    const int shift = 6 - 2 * (x & 3);
    b = uint8_t((b & ~(3 << shift)) | (palette & 3) << shift);
}

// The cells x1-x2, y1-y2 that lie on the screen: a rectangle partly outside keeps only its visible
// part, one wholly outside changes nothing.
void tsgb::attrrect(int x1, int y1, int x2, int y2, int palette) {
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, 19), y2 = std::min(y2, 17);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) setcell(x, y, palette);
}

void tsgb::attrblk() {
    const int count = packetdata[1];
    if (count < 1 || count > 18) return;
    for (int i = 0; i < count; ++i) {
        const uint8_t* d = &packetdata[size_t(2 + 6 * i)];
        const int control = d[0] & 7;
        const int inside = d[1] & 3, line = (d[1] >> 2) & 3, outside = (d[1] >> 4) & 3;
        const int x1 = d[2] & 31, y1 = d[3] & 31, x2 = d[4] & 31, y2 = d[5] & 31;
        if (control & 1) attrrect(x1 + 1, y1 + 1, x2 - 1, y2 - 1, inside);
        if (control & 4) {
            attrrect(0, 0, 19, y1 - 1, outside);
            attrrect(0, y2 + 1, 19, 17, outside);
            attrrect(0, 0, x1 - 1, 17, outside);
            attrrect(x2 + 1, 0, 19, 17, outside);
        }
        // The frame itself: its own palette, or that of the one area asked for.
        int frame = -1;
        if (control & 2)
            frame = line;
        else if (control == 1)
            frame = inside;
        else if (control == 4)
            frame = outside;
        if (frame < 0) continue;
        attrrect(x1, y1, x2, y1, frame);
        attrrect(x1, y2, x2, y2, frame);
        attrrect(x1, y1, x1, y2, frame);
        attrrect(x2, y1, x2, y2, frame);
    }
}

void tsgb::attrlin() {
    const int count = packetdata[1];
    if (count < 1 || count > 110) return;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = packetdata[size_t(2 + i)];
        const int n = b & 31, palette = (b >> 5) & 3;
        if (b & 0x80)
            attrrect(0, n, 19, n, palette);
        else
            attrrect(n, 0, n, 17, palette);
    }
}

void tsgb::attrdiv() {
    const uint8_t b = packetdata[1];
    const int after = b & 3, before = (b >> 2) & 3, line = (b >> 4) & 3;
    const int p = packetdata[2] & 31;
    if ((b & 0x40) && p <= 17) {
        attrrect(0, 0, 19, p, before);
        attrrect(0, p, 19, 17, after);
        attrrect(0, p, 19, p, line);
    } else if (!(b & 0x40) && p <= 19) {
        attrrect(0, 0, p, 17, before);
        attrrect(p, 0, 19, 17, after);
        attrrect(p, 0, p, 17, line);
    } else {
        attrrect(0, 0, 19, 17, before);
    }
}

void tsgb::attrchr() {
    int x = packetdata[1], y = packetdata[2];
    if (x > 19 || y > 17) return;
    const int count = packetdata[3] | packetdata[4] << 8;
    const bool down = packetdata[5] & 1;
    for (int i = 0; i < count; ++i) {
        const size_t at = 6 + size_t(i / 4);
        if (at >= packetdata.size()) break;
        setcell(x, y, packetdata[at] >> (6 - 2 * (i & 3)));
        if (down) {
            if (++y > 17) {
                y = 0;
                if (++x > 19) break;
            }
        } else if (++x > 19) {
            x = 0;
            if (++y > 17) break;
        }
    }
}

void tsgb::loadattrfile(int n) {
    if (n < 0 || n >= 45) return;
    std::memcpy(attr.data(), &atf[size_t(n) * 90], 90);
}

} // namespace yub
