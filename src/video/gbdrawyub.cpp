#include "video/gbdrawyub.h"
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace yub {

tgbdrawyub::tgbdrawyub()
    : tilecache(768 * 64), packedrows(384 * 8 * 2), opaquerun(6144), linememo(144), colortable(32768) {
    // The packed rows start as "colour 1 everywhere" offsets, a harmless value until decoded.
    std::memset(packedrows.data(), 0x55, packedrows.size() * 4);
    for (int v = 0; v < 256; ++v) {
        // Non-zero pixels of a row from the OR of its two bytes (bit 7 is the leftmost pixel).
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < 8; ++x)
            if (v & (0x80 >> x)) {
                if (first < 0) first = x;
                last = x, ++count;
            }
        uint32_t start = 0, length = 0;
        if (count && last - first + 1 == count)
            start = uint32_t(first), length = uint32_t(count);
        else if (count)
            start = length = 0xFFFF;
        runfromor[size_t(v)] = start | length << 16;
    }
}

void tgbdrawyub::init() {
    if (!gfxout) throw std::runtime_error("gbdraw.init called without gfxout");
    packedinuse = !model->gbcmode;
    if (!colormodel) {
        if (!owncolors) owncolors = std::make_unique<tgbcolors>();
        colormodel = owncolors.get();
    }
    colormodel->applycorrection = lcdcolors && model->gbchw;
    colormodel->buildcolortables();
    for (uint32_t v = 0; v < 32768; ++v) colortable[v] = colormodel->gbcolor(v);
    chooselinedrawer();
    decodebank1once = true;
    invalidate();
    if (model->gbchw && (model->gbcmode || model->gbcboot)) {
        auto colour = [&](int i) { return colortable[(palram[2 * i] | palram[2 * i + 1] << 8) & 0x7FFF]; };
        if (model->gbcmode) {
            for (int i = 0; i < 64; ++i) gfxout->colors[size_t(4 + i)] = colour(i);
        } else {
            // A DMG program after the GBC boot ROM: the boot ROM's colourisation sits in palette
            // RAM; the window shares the BG palette.
            for (int i = 0; i < 4; ++i) {
                gfxout->colors[size_t(4 + i)] = gfxout->colors[size_t(8 + i)] = colour(i);
                gfxout->colors[size_t(12 + i)] = colour(32 + i);
                gfxout->colors[size_t(16 + i)] = colour(36 + i);
            }
        }
        gfxout->setpalrange(4, 64);
    }
    for (uint64_t p = 0; p < 8; ++p) paladd[p] = (4 + 4 * p) * 0x0101010101010101u;
    lowdirty = 64, highdirty = 0;
    coldirty.fill(0);
    paldirty = false;
}

void tgbdrawyub::chooselinedrawer() {
    linedrawer = model->gbcmode ? &tgbdrawyub::drawlinegbc : &tgbdrawyub::drawlinedmg;
}

void tgbdrawyub::savestatechunks(tchunkwriter& w) {
    writefields(w, "r_line", inframe, winline, wintriggered, winactive, effwx, firstwincol, wx166, wx166state,
                wx166prev, clipstart, clipend, LCDC, SCY, SCX, BGP);
}

bool tgbdrawyub::loadstatechunk(const tloadstate& c) {
    if (!c.is("r_line")) return false;
    readfields(c, inframe, winline, wintriggered, winactive, effwx, firstwincol, wx166, wx166state, wx166prev,
               clipstart, clipend, LCDC, SCY, SCX, BGP);
    // Columns index the line buffers.
    clipstart = std::clamp(clipstart, 0, 160);
    clipend = std::clamp(clipend, clipstart, 160);
    effwx = std::clamp(effwx, 0, 255);
    firstwincol = std::clamp(firstwincol, 0, 1);
    winline = std::clamp(winline, -1, 255);
    return true;
}

void tgbdrawyub::invalidate() {
    anytiledirty = true;
    blockdirty.fill(1);
    rowpairdirty.fill(1);
    for (auto& t : bgtables) t.bgp = -1, t.winvalid = false;
    obpbuilt = {-1, -1};
    heightlcdc = -1;
    anyspritedirty = true;
    spritedirty.fill(1);
    paldirty = true;
    coldirty.fill(1);
    lowdirty = 0, highdirty = 63;
    for (auto& m : linememo) m.valid = false;
}

void tgbdrawyub::setdmgcolors() {
    if (!gfxout) return;
    for (int i = 0; i < 16; ++i) gfxout->colors[size_t(4 + i)] = scheme.colors[size_t(i)];
    gfxout->setpalrange(4, 64);
}

void tgbdrawyub::vramwrite(int bank, int offset) {
    if (offset >= 0x1800) return; // maps are read straight from VRAM
    const int i = bank * 0x1800 + offset;
    rowpairdirty[size_t(i >> 2)] = 1;
    blockdirty[size_t(i >> 8)] = 1;
    anytiledirty = true;
}

void tgbdrawyub::oamwrite(int offset) {
    spritedirty[size_t(offset >> 2)] = 1;
    anyspritedirty = true;
}

void tgbdrawyub::palwrite(int index) {
    const int c = index >> 1;
    coldirty[size_t(c)] = 1;
    paldirty = true;
    lowdirty = std::min(lowdirty, c);
    highdirty = std::max(highdirty, c);
}

void tgbdrawyub::decoderowpair(int bank, int index) {
    // index: 4-byte unit within the bank's 6 KiB of tile data, i.e. two rows of one tile.
    for (int k = 0; k < 2; ++k) {
        const int offset = index * 4 + k * 2;
        const uint8_t lo = vram[bank * 0x2000 + offset], hi = vram[bank * 0x2000 + offset + 1];
        const int tile = bank * 384 + offset / 16, row = (offset / 2) & 7;
        uint8_t* dst = &tilecache[size_t(tile * 64 + row * 8)];
        for (int x = 0; x < 8; ++x) dst[x] = uint8_t(((lo >> (7 - x)) & 1) | (((hi >> (7 - x)) & 1) << 1));
        if (bank == 0 && packedinuse) {
            for (int g = 0; g < 2; ++g) {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) v |= uint32_t(dst[g * 4 + i]) << (2 * i);
                packedrows[size_t((tile * 8 + row) * 2 + g)] = v * 4;
            }
        }
        opaquerun[size_t(tile * 8 + row)] = runfromor[lo | hi];
    }
}

void tgbdrawyub::updatecache() {
    if (anytiledirty) {
        const bool bank1 = model->gbcmode || decodebank1once;
        for (int bank = 0; bank < (bank1 ? 2 : 1); ++bank)
            for (int block = 0; block < 24; ++block) {
                if (!blockdirty[size_t(bank * 24 + block)]) continue;
                for (int p = block * 64; p < block * 64 + 64; ++p) {
                    uint8_t& f = rowpairdirty[size_t(bank * 1536 + p)];
                    if (!f) continue;
                    decoderowpair(bank, p);
                    f = 0;
                }
                blockdirty[size_t(bank * 24 + block)] = 0;
            }
        anytiledirty = false;
        decodebank1once = false;
        ++tilegeneration;
    }
    if (!model->gbcmode || packedinuse) {
        if (BGP != bgtables[size_t(bgcur)].bgp) {
            for (int c = 0; c < 4; ++c) bgindex[size_t(c)] = uint8_t(4 + ((BGP >> (2 * c)) & 3));
            bgcur ^= 1;
            tbgtables& t = bgtables[size_t(bgcur)];
            if (t.bgp != BGP) {
                t.bgp = BGP;
                t.winvalid = false;
                // Two pixels' indices at a time: entry e is pair (e & 15) then pair (e >> 4).
                uint32_t pair[16];
                for (int p = 0; p < 16; ++p)
                    pair[p] = bgindex[size_t(p & 3)] | uint32_t(bgindex[size_t(p >> 2)]) << 8;
                for (uint32_t e = 0; e < 256; ++e) t.bg[e] = pair[e & 15] | pair[e >> 4] << 16;
            }
        }
        const uint8_t obp[2] = {lcd->OBP0, lcd->OBP1};
        for (int p = 0; p < 2; ++p)
            if (obp[p] != obpbuilt[size_t(p)]) {
                obpbuilt[size_t(p)] = obp[p];
                for (int c = 0; c < 4; ++c)
                    objindex[size_t(p)][size_t(c)] = uint8_t(12 + 4 * p + ((obp[p] >> (2 * c)) & 3));
            }
    }
    if (((LCDC >> 2) & 1) != heightlcdc) {
        heightlcdc = (LCDC >> 2) & 1;
        spriteheight = heightlcdc ? 16 : 8;
        spritedirty.fill(1);
        anyspritedirty = true;
    }
    if (anyspritedirty) rebuildsprites();
    if (model->gbcmode && paldirty) {
        for (int i = lowdirty; i <= highdirty && i < 64; ++i)
            if (coldirty[size_t(i)]) {
                gfxout->colors[size_t(4 + i)] = colortable[(palram[2 * i] | palram[2 * i + 1] << 8) & 0x7FFF];
                coldirty[size_t(i)] = 0;
            }
        if (highdirty >= lowdirty) gfxout->setpalrange(lowdirty + 4, highdirty - lowdirty + 1);
        lowdirty = 64, highdirty = 0;
        paldirty = false;
    }
}

void tgbdrawyub::rebuildsprites() {
    ++spritegeneration;
    hassprite.fill(0);
    hasprio.fill(0);
    const int h = spriteheight;
    for (int n = 0; n < 40; ++n) {
        const bool dirty = spritedirty[size_t(n)];
        if (dirty) coverage[size_t(n)].fill(0);
        const int y = oam[4 * n];
        if (y >= 1 && y <= 159) {
            const bool prio = oam[4 * n + 3] & 0x80;
            for (int l = std::max(0, y - 16); l < std::min(144, y - 16 + h); ++l) {
                hassprite[size_t(l)] = 1;
                if (prio) hasprio[size_t(l)] = 1;
                if (dirty) coverage[size_t(n)][size_t(l)] = 1;
            }
        }
        spritedirty[size_t(n)] = 0;
    }
    if (!model->gbcmode) {
        // Drawing order: by X, equal X by OAM number, so painting backwards puts the lowest X on top.
        std::array<int8_t, 256> slot;
        slot.fill(-1);
        std::array<uint8_t, 256> shared{};
        for (int n = 0; n < 40; ++n) {
            const int y = oam[4 * n], x = oam[4 * n + 1];
            if (!(16 - h < y && y < 160)) continue;
            if (slot[size_t(x)] >= 0)
                shared[size_t(x)] = 1;
            else
                slot[size_t(x)] = int8_t(n);
        }
        bandcount.fill(0);
        auto enter = [&](int n) {
            const int y = oam[4 * n];
            for (int k = 0; k < 4; ++k)
                if (16 - h + 36 * k < y && y < 52 + 36 * k)
                    band[size_t(k)][bandcount[size_t(k)]++] = uint8_t(n);
        };
        for (int x = 1; x < 168; ++x) {
            if (slot[size_t(x)] < 0) continue;
            if (!shared[size_t(x)]) {
                enter(slot[size_t(x)]);
                continue;
            }
            for (int n = 0; n < 40; ++n) {
                const int y = oam[4 * n];
                if (oam[4 * n + 1] == x && 16 - h < y && y < 160) enter(n);
            }
        }
    }
    const int limit = spritelimit ? 10 : 40;
    gbccount.fill(0);
    for (int l = 143; l >= 0; --l) {
        if (!hassprite[size_t(l)]) continue;
        int count = 0;
        for (int n = 0; n < 40; ++n) {
            if (!coverage[size_t(n)][size_t(l)]) continue;
            if (count >= limit) {
                coverage[size_t(n)][size_t(l)] = 0;
                spritedirty[size_t(n)] = 1;
                continue;
            }
            if (model->gbcmode) gbclist[size_t(l)][size_t(count)] = uint8_t(n);
            ++count;
        }
        if (model->gbcmode) gbccount[size_t(l)] = uint8_t(count);
    }
    anyspritedirty = false;
}

void tgbdrawyub::framebegin() {
    if (!gfxout) throw std::runtime_error("gbdraw.framebegin called w/o gfxout");
    winline = -1;
    wintriggered = winactive = false;
    if (!skip) gfxout->framebegin();
    inframe = true;
}

bool tgbdrawyub::present() {
    if (skip) return false;
    gfxout->present();
    return true;
}

void tgbdrawyub::linestart(int line) {
    if (!inframe) return;
    const uint8_t WX = lcd->WX, WY = lcd->WY, lcdc = uint8_t(lcd->LCDC);
    effwx = WX;
    firstwincol = 0;
    wx166 = false;
    if (WX == 166 && !model->gbchw) {
        effwx = 7 - (lcd->SCX & 7);
        firstwincol = 1;
        wx166 = true;
    }
    if (WX == 0) {
        // The fine scroll moves a window at WX = 0: column 0 shows window column 7 + SCX mod 8
        // (Mealybug Tearoom m3_lcdc_win_en_change_multiple_wx, on both consoles).
        const int f = lcd->SCX & 7;
        effwx = f ? 8 - f : 0;
        firstwincol = f ? 1 : 0;
    }
    winactive = false;
    if ((line == WY || line == WY + 1) && (lcdc & 0x20)) wintriggered = true;
    if (effwx <= 166 && wintriggered && (lcdc & 0x20)) winactive = true;
    if (wx166) {
        // At WX = 166 the DMG shows the window one line late: on the line after it was decided.
        wx166state = winactive;
        winactive = wx166prev;
    }
    if (line == 1 && wx166 && WY != 0) ++winline;
    if (winactive) ++winline;
}

void tgbdrawyub::drawline(int line) {
    if (!inframe || skip) return;
    LCDC = uint8_t(lcd->LCDC), SCY = lcd->SCY, SCX = lcd->SCX, BGP = lcd->BGP;
    updatecache();
    if (uint8_t* out = gfxout->getline(line)) {
        // The monochrome console's window at WX = 166 (the whole line, one line late) stays with
        // the line routines.
        const bool exact = !(wx166 && lcd->WX == 166);
        if ((lcd->linewritecount > 0 || exactalways) && exact) {
            if (line >= 0 && line < 144) linememo[size_t(line)].valid = false;
            drawexact(out, line);
        } else if (lcd->linewritecount > 0) {
            if (line >= 0 && line < 144) linememo[size_t(line)].valid = false;
            drawsegmented(out, line);
        } else if (linedrawer == &tgbdrawyub::drawlinedmg && packedinuse && line >= 0 && line < 144) {
            drawlinedmgremembered(out, line);
        } else {
            (this->*linedrawer)(out, line);
        }
        gfxout->lineend();
        wx166prev = wx166state;
    }
    linedrawn = true;
}

void tgbdrawyub::drawlinedmgremembered(uint8_t* out, int line) {
    uint64_t obp = 0, spritegeneration0 = 0;
    if ((LCDC & 2) && hassprite[size_t(line)])
        obp = uint64_t(lcd->OBP0) | uint64_t(lcd->OBP1) << 8, spritegeneration0 = spritegeneration;
    const tlinekey k = {uint64_t(LCDC) | uint64_t(SCY) << 8 | uint64_t(SCX) << 16 | uint64_t(BGP) << 24 |
                            obp << 32 | uint64_t(winactive) << 48 | uint64_t(uint8_t(firstwincol)) << 56,
                        uint64_t(uint32_t(effwx)) | uint64_t(uint32_t(winline)) << 32,
                        uint64_t(tilegeneration) | spritegeneration0 << 32};
    const uint8_t* bgrow = vram + ((LCDC & 8) ? 0x1C00 : 0x1800) + (((SCY + line) & 255) >> 3) * 32;
    const uint8_t* winrow = vram + ((LCDC & 0x40) ? 0x1C00 : 0x1800) + ((winline & 255) >> 3) * 32;
    tlinememo& m = linememo[size_t(line)];
    // Key and rows compared whole, without an exit per field: they are usually equal.
    uint64_t diff = 0;
    for (int i = 0; i < 32; i += 8) {
        uint64_t a, b, c, d;
        std::memcpy(&a, m.bgrow.data() + i, 8), std::memcpy(&b, bgrow + i, 8);
        std::memcpy(&c, m.winrow.data() + i, 8), std::memcpy(&d, winrow + i, 8);
        diff |= (a ^ b) | (c ^ d);
    }
    diff |= (m.key[0] ^ k[0]) | (m.key[1] ^ k[1]) | (m.key[2] ^ k[2]);
    if (m.valid && diff == 0) {
        std::memcpy(out, m.pixels.data(), 160);
        return;
    }
    drawlinedmg(out, line);
    m.key = k;
    std::memcpy(m.bgrow.data(), bgrow, 32);
    std::memcpy(m.winrow.data(), winrow, 32);
    std::memcpy(m.pixels.data(), out, 160);
    m.valid = true;
}

void tgbdrawyub::drawsegmented(uint8_t* out, int line) {
    const tlinewrite* linewrites = lcd->linewritelog.data();
    const int n = std::min<int>(lcd->linewritecount, 24);
    for (int i = n - 1; i >= 0; --i) {
        const tlinewrite& w = linewrites[i];
        switch (w.address) {
            case 0xFF40: LCDC = uint8_t(w.oldvalue); break;
            case 0xFF42: SCY = uint8_t(w.oldvalue); break;
            case 0xFF43: SCX = uint8_t(w.oldvalue); break;
            case 0xFF47: BGP = uint8_t(w.oldvalue); break;
        }
    }
    const int startfine = SCX & 7;
    // A scroll write early in the line reaches the fetcher before it starts: it counts for all of it.
    const int threshold = 80 - (startfine >> 1);
    for (int i = 0; i < n; ++i)
        if (linewrites[i].address == 0xFF43 && linewrites[i].stamp > threshold)
            SCX = uint8_t(linewrites[i].newvalue);
    uint8_t plcdc = LCDC, pscy = SCY, pscx = SCX, pbgp = BGP;
    int x = 0;
    bool firstscx = true;
    int lastlcdc = -1, lastbgp = -1;
    for (int i = 0; i < n; ++i) {
        const tlinewrite& w = linewrites[i];
        const uint8_t oldv = uint8_t(w.oldvalue), newv = uint8_t(w.newvalue);
        int d = 162 - 2 * w.stamp;
        switch (w.address) {
            case 0xFF40: {
                LCDC = oldv, plcdc = newv;
                d += 12;
                const int diff = oldv ^ newv;
                if (!(diff & 0x10) && (diff & 0x48)) d += 4;
                d = (d & ~7) - (SCX & 7);
                break;
            }
            case 0xFF42:
                SCY = oldv, pscy = newv;
                d = ((d - 8 * speed->doublespeed + 14) & ~7) - (SCX & 7);
                break;
            case 0xFF43: {
                if (w.stamp > threshold) continue;
                uint8_t o = oldv;
                // Only the coarse scroll changes mid-line; the fine scroll stays as the line began.
                if (firstscx) {
                    o = SCX;
                    firstscx = false;
                } else {
                    SCX = uint8_t((o & 0xF8) | (SCX & 7));
                    if ((newv & 7) > (o & 7)) SCX = uint8_t(SCX - 8);
                }
                pscx = uint8_t((newv & 0xF8) | (SCX & 7));
                if ((newv & 7) > (o & 7)) pscx = uint8_t(pscx - 8);
                d = ((d + 15) & ~7) - (SCX & 7) - 8 * speed->doublespeed;
                break;
            }
            case 0xFF47:
                BGP = oldv, pbgp = newv;
                d = (d & ~3) + 2 - startfine;
                break;
            default: continue;
        }
        d = std::min(d, 160);
        if (d > x) {
            drawsegment(out, line, x, d, lastlcdc, lastbgp);
            x = d;
        }
        BGP = pbgp, LCDC = plcdc, SCY = pscy, SCX = pscx;
    }
    if (x < 160) drawsegment(out, line, x, 160, lastlcdc, lastbgp);
    clipstart = 0, clipend = 160;
}

void tgbdrawyub::drawsegment(uint8_t* out, int line, int a, int b, int& lastlcdc, int& lastbgp) {
    if (LCDC != lastlcdc || BGP != lastbgp) {
        updatecache();
        lastlcdc = LCDC, lastbgp = BGP;
    }
    const int f = SCX & 7;
    clipstart = std::max(0, ((a + f) & ~7) - f);
    clipend = std::min(160, ((b + f + 7) & ~7) - f);
    (this->*linedrawer)(scratch.data(), line);
    std::memcpy(out + a, scratch.data() + a, size_t(b - a));
    clipstart = 0, clipend = 160;
}

void tgbdrawyub::blank() {
    if (skip || !gfxout) return;
    uint32_t colour;
    if (model->gbchw)
        colour = (speed->STOP && (lcd->LCDC & 0x80)) ? 0 : 0xFFFFFF;
    else if (model->sgbmode && !sgbnocolors)
        colour = gfxout->colors[4];
    else
        colour = scheme.blankcolor();
    gfxout->colors[1] = colour;
    gfxout->setpalrange(1, 1);
    const bool open = !inframe;
    if (open) gfxout->framebegin();
    for (int y = 0; y < 144; ++y) {
        uint8_t* p = gfxout->getline(y);
        if (!p) break;
        std::memset(p, 1, 160);
    }
    gfxout->lineend();
    if (open) gfxout->frameend();
}

} // namespace yub
