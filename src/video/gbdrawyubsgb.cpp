#include "video/gbdrawyubsgb.h"
#include "video/sgb.h"
#include <cstring>

namespace yub {

namespace {
// The SGB colours the picture only for a DMG program with its colours switched on.
bool sgbcolouring(const tgbdraw& d, const tsgb* sgb, bool nocolours) {
    return sgb && d.model->sgbmode && !d.model->gbcmode && !nocolours;
}
} // namespace

void tgbdrawyubsgb::chooselinedrawer() {
    if (sgbcolouring(*this, sgb, sgbnocolors))
        linedrawer = static_cast<tlinedrawer>(&tgbdrawyubsgb::drawlinesgb);
    else
        tgbdrawyub::chooselinedrawer();
}

bool tgbdrawyubsgb::present() {
    if (sgb && model->sgbmode && sgb->mask()) return false;
    return tgbdrawyub::present();
}

void tgbdrawyubsgb::drawline(int line) {
    if (!sgbcolouring(*this, sgb, sgbnocolors) || !sgb->mask()) return tgbdrawyub::drawline(line);
    // Masked: a frozen picture keeps what it showed, a blanked one shows colour 0 and the border.
    linedrawn = true;
    if (!inframe || skip || sgb->mask() == 1) return;
    if (uint8_t* out = gfxout->getline(line)) {
        gfxout->colors[1] = gfxout->colors[4];
        std::memset(out, 1, 160);
        applyoverlay(out, line, 0, 160);
        gfxout->lineend();
    }
}

void tgbdrawyubsgb::blank() {
    if (!model->sgbmode || sgbnocolors || model->gbchw || !sgb) return tgbdrawyub::blank();
    if (skip || inframe || !gfxout) return;
    gfxout->colors[1] = gfxout->colors[4];
    gfxout->setpalrange(1, 1);
    gfxout->framebegin();
    for (int y = 0; y < 144; ++y) {
        uint8_t* p = gfxout->getline(y);
        if (!p) break;
        std::memset(p, 1, 160);
        if (!model->gbcmode) applyoverlay(p, y, 0, 160);
    }
    gfxout->lineend();
    gfxout->frameend();
}

void tgbdrawyubsgb::drawlinesgb(uint8_t* out, int line) {
    drawlinedmg(out, line);
    if (line < 0 || line > 143) return;
    // Shade s of any layer (entries 4 + s, 8 + s, 12 + s, 16 + s) in the cell's palette p is entry
    // 4 + 4p + s: a whole cell at a time, eight bytes in one word (no carries between them).
    constexpr uint64_t ones = 0x0101010101010101u;
    const uint8_t* attr = sgb->attrrow(line >> 3);
    if (clipstart == 0 && clipend == 160) {
        for (int b = 0; b < 5; ++b) {
            const unsigned cells = attr[b];
            for (int k = 0; k < 4; ++k) {
                uint8_t* p = out + 32 * b + 8 * k;
                const uint64_t base = (4 + 4 * ((cells >> (6 - 2 * k)) & 3)) * ones;
                uint64_t v;
                std::memcpy(&v, p, 8);
                v = (v & 3 * ones) + base;
                std::memcpy(p, &v, 8);
            }
        }
    } else {
        for (int x = clipstart; x < clipend; ++x)
            out[x] = uint8_t(4 + 4 * ((attr[x >> 5] >> (6 - 2 * ((x >> 3) & 3))) & 3) + (out[x] & 3));
    }
    if (sgb->showborder && sgb->overlayused(line)) applyoverlay(out, line, clipstart, clipend);
}

void tgbdrawyubsgb::applyoverlay(uint8_t* out, int line, int from, int to) {
    if (!sgb->showborder || !sgb->overlayused(line)) return;
    const uint8_t* o = sgb->overlayline(line);
    for (int x = from; x < to; ++x)
        if (o[x]) out[x] = o[x];
}

void tgbdrawyubsgb::capturedmgline(uint8_t* out, int line) {
    const uint8_t l = LCDC, y = SCY, x = SCX, b = BGP;
    const int cs = clipstart, ce = clipend;
    LCDC = uint8_t(lcd->LCDC), SCY = lcd->SCY, SCX = lcd->SCX;
    // A colour program's transfer (the initial border of the two-phase start) uses plain shades.
    BGP = model->gbcmode ? 0xE4 : lcd->BGP;
    clipstart = 0, clipend = 160;
    updatecache();
    drawlinedmg(out, line);
    LCDC = l, SCY = y, SCX = x, BGP = b;
    clipstart = cs, clipend = ce;
}

} // namespace yub
