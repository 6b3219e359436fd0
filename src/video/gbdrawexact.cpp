// The exact line: the console's pixel pipeline stepped dot by dot through pixel transfer, for the
// lines on which the program wrote a register the pipeline reads while it runs. The BG fetcher reads
// the map, then the low and the high byte of the tile row, two dots each, and pushes eight pixels
// when its FIFO is empty; the shifter sends one pixel a dot to the LCD, mixing in the object FIFO
// and applying the palettes as the pixel leaves. Objects stop the shifter while they are fetched,
// the window restarts the fetcher. Each register is read at the dot its reader looks at it, so a
// write lands in the picture exactly where the console shows it (Mealybug Tearoom m3_* tests).
#include "video/gbdrawyub.h"
#include <algorithm>
#include <cstring>

namespace yub {

namespace {

// The registers the pipeline reads, as they stand at one dot.
struct tpiperegs {
    uint8_t lcdc, scy, scx, bgp, obp0, obp1, wy, wx;
    uint8_t* slot(uint32_t address) {
        switch (address) {
            case 0xFF40: return &lcdc;
            case 0xFF42: return &scy;
            case 0xFF43: return &scx;
            case 0xFF47: return &bgp;
            case 0xFF48: return &obp0;
            case 0xFF49: return &obp1;
            case 0xFF4A: return &wy;
            case 0xFF4B: return &wx;
        }
        return nullptr;
    }
};

// A write as the pipeline sees it: the dot of pixel transfer from which the new value is read.
struct tpipewrite {
    int dot;
    uint32_t address;
    uint8_t value;
};

// Dots of pixel transfer: the write whose stamp is s is seen from dot writedotbase - 2 s on.
constexpr int writedotbase = 173;
// The BG fetcher's reads within its six dots: map, low byte, high byte (1-based dot of the fetch).
constexpr int mapdot = 1, lowdot = 3, highdot = 5;
// An object fetch takes six dots once the BG fetcher has had five dots of its tile; its two bytes
// are read at these of them.
constexpr int objlowdot = 4, objhighdot = 6;

struct tobjfetch {
    int x; // OAM X
    int n; // OAM number
    const uint8_t* s;
};

} // namespace

void tgbdrawyub::drawexact(uint8_t* out, int line) {
    if (line < 0 || line > 143) return;
    tpiperegs r{uint8_t(lcd->LCDC), lcd->SCY, lcd->SCX, lcd->BGP, lcd->OBP0, lcd->OBP1, lcd->WY, lcd->WX};
    const tlinewrite* log = lcd->linewritelog.data();
    const int count = std::min<int>(lcd->linewritecount, 24);
    // The registers at the start of the line: the old value of each one's earliest write.
    for (int i = count - 1; i >= 0; --i)
        if (uint8_t* p = r.slot(log[i].address)) *p = uint8_t(log[i].oldvalue);
    // On the monochrome console a palette being written shows the OR of its old and new values for
    // one dot (Mealybug Tearoom m3_bgp_change): such a write is two, the OR and a dot later the value.
    std::array<tpipewrite, 48> writes{};
    int nwrites = 0;
    for (int i = 0; i < count; ++i) {
        const int dot = writedotbase - 2 * log[i].stamp - 8 * speed->doublespeed;
        const uint32_t a = log[i].address;
        const uint8_t v = uint8_t(log[i].newvalue);
        if (!model->gbchw && a >= 0xFF47 && a <= 0xFF49) {
            writes[size_t(nwrites++)] = {dot, a, uint8_t(v | log[i].oldvalue)};
            writes[size_t(nwrites++)] = {dot + 1, a, v};
        } else if (model->gbchw && a == 0xFF40) {
            // LCDC's BG and object enables reach the colour console's mixer a dot sooner than
            // the rest reaches the fetcher (Mealybug Tearoom m3_lcdc_bg_en_change,
            // m3_lcdc_obj_en_change on CPU CGB C).
            const uint8_t o = uint8_t(log[i].oldvalue);
            writes[size_t(nwrites++)] = {dot + 1, a, uint8_t((o & ~3) | (v & 3))};
            writes[size_t(nwrites++)] = {dot + 2, a, v};
        } else if (model->gbchw && (a < 0xFF47 || a > 0xFF49)) {
            // The colour console's fetcher sees the other registers two dots later (Mealybug
            // Tearoom m3_lcdc_bg_map_change on CPU CGB C and D).
            writes[size_t(nwrites++)] = {dot + 2, a, v};
        } else {
            // The window's comparator sees WX two dots late (Mealybug Tearoom m3_wx_6_change).
            writes[size_t(nwrites++)] = {dot + (a == 0xFF4B ? 2 : 0), a, v};
        }
    }
    // The two dots above can put a write after a later one: keep them in dot order.
    for (int i = 1; i < nwrites; ++i)
        for (int j = i; j > 0 && writes[size_t(j - 1)].dot > writes[size_t(j)].dot; --j)
            std::swap(writes[size_t(j - 1)], writes[size_t(j)]);
    int nextwrite = 0;

    // The objects of the line, chosen during OAM search with the height of that time, in the order
    // the shifter meets them: by X, equal X by OAM number.
    std::array<tobjfetch, 40> objs{};
    int nobjs = 0;
    {
        const int h = (r.lcdc & 4) ? 16 : 8;
        for (int n = 0; n < 40 && nobjs < (spritelimit ? 10 : 40); ++n) {
            const uint8_t* s = oam + 4 * n;
            const int y = s[0] - 16;
            if (line >= y && line < y + h) objs[size_t(nobjs++)] = {s[1], n, s};
        }
        // Insertion sort keeps OAM order among equal X and allocates nothing.
        for (int i = 1; i < nobjs; ++i)
            for (int j = i; j > 0 && objs[size_t(j - 1)].x > objs[size_t(j)].x; --j)
                std::swap(objs[size_t(j - 1)], objs[size_t(j)]);
    }
    int nextobj = 0;

    // Object pixels by screen column (+8 for objects hanging over the left edge): colour number,
    // palette and priority; colour 0 is an empty slot.
    std::array<uint8_t, 176> objc{}, objattr{}, objnum{};
    // GBC mode: BG attributes from VRAM bank 1, objects from either bank in their own palettes,
    // the lower OAM number in front whatever the X.
    const bool gbc = model->gbcmode;

    // BG FIFO: eight pixels of colour numbers and whether they came from the window.
    std::array<uint8_t, 8> fifo{};
    uint8_t fifoattr = 0; // GBC mode: the attributes of the tile in the FIFO
    int fifolen = 0, fifohead = 0;
    bool fifowin = false;

    // Fetcher.
    int fdot = 0;        // dots into the current tile fetch, 6 = done
    bool startup = true; // the first fetch of the line is thrown away
    bool fwin = false;   // fetching window tiles
    int tilecol = 0;     // tiles fetched on this line (BG), or of the window since it started
    uint8_t tileno = 0, tileattr = 0, lo = 0, hi = 0;
    bool fetchwin = false; // the tile being fetched is a window tile

    // The window line this line shows; a window started again on the same line shows the next
    // one (Mealybug Tearoom m3_lcdc_win_en_change_multiple).
    int wl = winactive ? winline : winline + 1;
    bool winused = false;
    int winstartx = -99; // the column at which the window last started
    int windrop = 0;     // window columns left of the screen (WX below 7), dropped by the shifter
    int idle = 0;        // dots the shifter waits without a pixel

    int stall = 0; // dots the shifter waits for an object fetch
    const tobjfetch* pending = nullptr;
    int objdot = 0; // dots into the object fetch
    int objlo = 0, objhi = 0;

    // The shifter drops the fine scroll's pixels before the first one it sends, comparing their
    // count with SCX as it goes: a write early in the line still sets the fine scroll (Mealybug
    // Tearoom m3_window_timing_wx_0).
    int x = 0, dropped = 0;
    bool sending = false;
    auto tileaddress = [&](uint8_t n, int row) {
        return (r.lcdc & 0x10) ? n * 16 + row * 2 : 0x1000 + int8_t(n) * 16 + row * 2;
    };
    // The mixer: one BG or window pixel of colour number c (with its GBC attributes) and the object
    // pixel of the same column, under the LCDC bits the mixer sees.
    auto mix = [&](uint8_t c, bool win, uint8_t attr, uint8_t lcdc) {
        const uint8_t oc = objc[size_t(x + 8)];
        const uint8_t a = objattr[size_t(x + 8)];
        if (gbc) {
            // BG priority (the tile's or the object's attribute bit 7) holds only while LCDC bit 0
            // is set; otherwise every object pixel is in front.
            uint8_t index = uint8_t(4 + 4 * (attr & 7) + c);
            if (oc && (lcdc & 2) && (!(lcdc & 1) || !c || !((a | attr) & 0x80)))
                index = uint8_t(36 + 4 * (a & 7) + oc);
            out[x++] = index;
            return;
        }
        if (!(lcdc & 1)) c = 0; // BG and window off on the monochrome console: colour 0
        uint8_t index = uint8_t((win ? 8 : 4) + ((r.bgp >> (2 * c)) & 3));
        if (oc && (lcdc & 2) && !((a & 0x80) && c)) {
            const uint8_t obp = (a & 0x10) ? r.obp1 : r.obp0;
            index = uint8_t(12 + ((a & 0x10) ? 4 : 0) + ((obp >> (2 * oc)) & 3));
        }
        out[x++] = index;
    };
    for (int t = 0; x < 160 && t < 456; ++t) {
        // The pixel mixer sees LCDC one dot late (Mealybug Tearoom m3_lcdc_obj_en_change).
        const uint8_t mixlcdc = r.lcdc;
        while (nextwrite < nwrites && writes[size_t(nextwrite)].dot <= t) {
            if (uint8_t* p = r.slot(writes[size_t(nextwrite)].address)) *p = writes[size_t(nextwrite)].value;
            ++nextwrite;
        }
        // The window starts when the next pixel is its first column: the FIFO is emptied and the
        // fetcher starts again on the window's first tile. An object over the left edge is
        // fetched before a window at column 0 starts, one at column 0 after it (Mealybug Tearoom
        // m3_lcdc_win_map_change).
        const bool objdue = nextobj < nobjs && objs[size_t(nextobj)].x < 8 && (r.lcdc & 2);
        // A window left of column 0 (WX below 7) starts during the line's first fetch, at dot
        // 5 + WX, and its first 7 - WX columns leave the shifter unseen: its first visible pixel
        // comes at the same dot whatever WX is (Mealybug Tearoom m3_window_timing), and only the
        // rest of its first tile is fetched before the fetcher looks at LCDC again
        // (m3_lcdc_win_en_change_multiple_wx).
        const bool early = r.wx < 7 && t == 5 + r.wx && !sending && dropped == 0 && fifolen == 0;
        if (!fwin && (r.lcdc & 0x20) && wintriggered &&
            (early || (r.wx >= 7 && r.wx <= 166 && x == r.wx - 7 && (sending || dropped >= (r.scx & 7)) &&
                       stall == 0 && !pending && !objdue && (fifolen > 0 || (fdot >= 6 && !startup))))) {
            windrop = early ? 7 - r.wx : 0;
            // At WX = 0 the fine scroll moves the window too: column 0 shows its column 7 + SCX mod
            // 8 (Mealybug Tearoom m3_lcdc_win_en_change_multiple_wx); at 1-6 it does not. With a
            // fine scroll the monochrome console sends the first pixel a dot later
            // (m3_window_timing_wx_0).
            if (early && r.wx == 0) idle = !model->gbchw && (r.scx & 7);
            if (early && r.wx > 0) dropped = 8;
            winstartx = x;
            fwin = true;
            if (winused) ++wl;
            winused = true;
            fifolen = 0;
            fdot = 0;
            startup = false;
            tilecol = 0;
        } else if (fwin && !(r.lcdc & 0x20)) {
            // The window switched off: the fetcher goes back to BG tiles from the next fetch on.
            fwin = false;
        }
        // When WX matches at a tile boundary with the window already shown, both consoles send one
        // pixel of BG colour 0 there (objects still drawn over it) and the rest of the line one
        // column later; the monochrome one also with the window switched off (Mealybug Tearoom
        // m3_wx_4_change, m3_wx_4_change_sprites, m3_lcdc_win_en_change_multiple_wx).
        if ((fwin || (!model->gbchw && !(r.lcdc & 0x20))) && wintriggered && r.wx >= 7 && r.wx <= 166 &&
            x == r.wx - 7 && x != winstartx && x < 160 && fifolen == 0 && fdot >= 6 && !startup &&
            stall == 0 && !pending) {
            mix(0, false, 0, mixlcdc);
            continue;
        }
        // Push: the fetcher hands its tile over when the FIFO is empty.
        if (fdot >= 6 && fifolen == 0 && stall == 0) {
            if (startup) {
                startup = false;
            } else {
                for (int i = 0; i < 8; ++i)
                    fifo[size_t(i)] = uint8_t(((lo >> (7 - i)) & 1) | (((hi >> (7 - i)) & 1) << 1));
                if (gbc && (tileattr & 0x20)) std::reverse(fifo.begin(), fifo.end());
                fifoattr = gbc ? tileattr : 0;
                fifolen = 8, fifohead = 0;
                fifowin = fetchwin;
                ++tilecol;
            }
            fdot = 0;
        }
        // Objects: the next one is fetched when the shifter reaches its first column.
        if (stall == 0 && !pending) {
            while (nextobj < nobjs && objs[size_t(nextobj)].x < 168 && x >= objs[size_t(nextobj)].x - 8 &&
                   fifolen > 0) {
                const tobjfetch& o = objs[size_t(nextobj++)];
                if (!(r.lcdc & 2)) continue; // objects off: this one is passed by unfetched
                pending = &o;
                // The fetcher must have had five dots of its tile first. An object over the left
                // edge is met before the first pixel, as far into that tile as its X reaches
                // (Mealybug Tearoom m3_bgp_change_sprites).
                const int into = o.x < 8 ? ((o.x - 8 + (r.scx & 7)) & 7) : fdot;
                stall = 6 + std::max(0, 5 - into);
                objdot = 0;
                break;
            }
        }
        // Fetcher step. An object over the left edge holds the fetcher until it is fetched: the
        // second tile is fetched after it (Mealybug Tearoom m3_lcdc_tile_sel_change).
        if (fdot < 6 && !(pending && pending->x < 8)) {
            ++fdot;
            if (fdot == mapdot) {
                fetchwin = fwin;
                if (fwin) {
                    const uint8_t* map = vram + ((r.lcdc & 0x40) ? 0x1C00 : 0x1800) + ((wl & 255) >> 3) * 32;
                    tileno = map[tilecol & 31];
                    tileattr = gbc ? map[0x2000 + (tilecol & 31)] : 0;
                } else {
                    const int y = (r.scy + line) & 255;
                    const uint8_t* map = vram + ((r.lcdc & 8) ? 0x1C00 : 0x1800) + (y >> 3) * 32;
                    tileno = map[((r.scx >> 3) + tilecol) & 31];
                    tileattr = gbc ? map[0x2000 + (((r.scx >> 3) + tilecol) & 31)] : 0;
                }
            } else if (fdot == lowdot || fdot == highdot) {
                int row = fetchwin ? (wl & 7) : ((r.scy + line) & 7);
                if (tileattr & 0x40) row = 7 - row;
                const uint8_t b =
                    vram[((tileattr & 8) ? 0x2000 : 0) + tileaddress(tileno, row) + (fdot == highdot)];
                (fdot == lowdot ? lo : hi) = b;
            }
        }
        if (pending) {
            --stall;
            // An object over the left edge is fetched first and the wait comes after it (Mealybug
            // Tearoom m3_lcdc_obj_size_change).
            if (stall < 6 || (pending->x < 8 && objdot < 6)) {
                ++objdot;
                const uint8_t* s = pending->s;
                const int h = (r.lcdc & 4) ? 16 : 8;
                int row = line - (s[0] - 16);
                if (s[3] & 0x40) row = h - 1 - row;
                const int tile = h == 16 ? ((s[2] & 0xFE) | ((row >> 3) & 1)) : s[2];
                const uint8_t* data = vram + (gbc && (s[3] & 8) ? 0x2000 : 0) + tile * 16 + (row & 7) * 2;
                // An object over the left edge has its bytes read a dot sooner, and so has every
                // object on the colour console (Mealybug Tearoom m3_lcdc_obj_size_change,
                // m3_lcdc_obj_size_change_scx).
                const int sooner = pending->x < 8 || model->gbchw ? 1 : 0;
                if (objdot == objlowdot - sooner) objlo = data[0];
                if (objdot == objhighdot - sooner) objhi = data[1];
            }
            if (stall == 0) {
                const uint8_t* s = pending->s;
                for (int i = 0; i < 8; ++i) {
                    const int col = pending->x - 8 + i;
                    if (col < x || col >= 160) continue;
                    const int bit = (s[3] & 0x20) ? i : 7 - i;
                    const uint8_t c = uint8_t(((objlo >> bit) & 1) | (((objhi >> bit) & 1) << 1));
                    uint8_t& slot = objc[size_t(col + 8)];
                    if (c && (!slot || (gbc && pending->n < objnum[size_t(col + 8)])))
                        slot = c, objattr[size_t(col + 8)] = s[3],
                        objnum[size_t(col + 8)] = uint8_t(pending->n);
                }
                pending = nullptr;
            }
            continue;
        }
        // Shifter: one pixel a dot.
        if (fifolen == 0) continue;
        if (idle > 0) {
            --idle;
            continue;
        }
        uint8_t c = fifo[size_t(fifohead++)];
        --fifolen;
        if (fifowin && windrop > 0) {
            --windrop;
            continue;
        }
        if (!sending && dropped < (r.scx & 7)) {
            ++dropped;
            continue;
        }
        sending = true;
        // On the monochrome console the line's first pixel sees LCDC without the lag (Mealybug
        // Tearoom m3_lcdc_bg_en_change, m3_lcdc_obj_en_change: an object over the left edge, the
        // first pixel at the write's dot).
        mix(c, fifowin, fifoattr, x == 0 && !model->gbchw ? r.lcdc : mixlcdc);
    }
    // Columns the pipeline never reached (it ran out of dots) keep BG colour 0.
    for (; x < 160; ++x) out[x] = uint8_t(4 + (r.bgp & 3));
    if (winused) winline = wl;
    if (!winused && winactive) --winline;
}

} // namespace yub
