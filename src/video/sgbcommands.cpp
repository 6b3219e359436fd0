// The commands: palettes, attribute maps, transfers, the multi-player adapter and the screen mask.
// Sound commands and the rest arrive (and reach the packet log) but do nothing here.
#include "video/gbdrawyubsgb.h"
#include "video/sgb.h"

namespace yub {

namespace {
uint16_t word(const uint8_t* d, int at) { return uint16_t(d[at] | d[at + 1] << 8); }
} // namespace

void tsgb::command() {
    const uint8_t first = packetdata[0];
    if (first > 0xBF) return;
    switch (first >> 3) {
        case sgb_pal01: palpair(0, 1); break;
        case sgb_pal23: palpair(2, 3); break;
        case sgb_pal03: palpair(0, 3); break;
        case sgb_pal12: palpair(1, 2); break;
        case sgb_attr_blk: attrblk(); break;
        case sgb_attr_lin: attrlin(); break;
        case sgb_attr_div: attrdiv(); break;
        case sgb_attr_chr: attrchr(); break;
        case sgb_pal_set: palset(); break;
        case sgb_pal_trn: starttransfer(trn_pal, 0); break;
        case sgb_mlt_req: mltreq(); break;
        case sgb_chr_trn: starttransfer(trn_chr, 128 * (packetdata[1] & 1)); break;
        case sgb_pct_trn: starttransfer(trn_pct, 0); break;
        case sgb_attr_trn: starttransfer(trn_attr, 0); break;
        case sgb_attr_set:
            if ((packetdata[1] & 0x3F) < 45) loadattrfile(packetdata[1] & 0x3F);
            if (packetdata[1] & 0x40) setmask(0);
            break;
        case sgb_mask_en:
            if (packetdata[1] & 2) {
                // Blanking: the picture is filled with colour 0 while the mask is still off.
                screenfrozen = 0;
                if (draw) draw->blank();
            }
            setmask(packetdata[1] & 3);
            break;
        default: break;
    }
}

void tsgb::setsgbcolor(int index, uint16_t colour) {
    if (draw) draw->sgbpalchanged = true;
    colour &= 0x7FFF;
    if ((index & 15) == 0)
        for (int p = 0; p < 8; ++p) pal[size_t(p * 16)] = colour;
    else
        pal[size_t(index & 127)] = colour;
}

void tsgb::palpair(int a, int b) {
    const uint8_t* d = packetdata.data();
    for (int c = 0; c < 4; ++c) setsgbcolor(a * 16 + c, word(d, 1 + 2 * c));
    for (int c = 1; c < 4; ++c) setsgbcolor(b * 16 + c, word(d, 7 + 2 * c));
    palset_ = true;
    sgbrefresh();
}

void tsgb::palset() {
    const uint8_t* d = packetdata.data();
    // Palette 0 last: its colour 0 is the one all palettes share.
    for (int p = 3; p >= 0; --p) {
        const int system = word(d, 1 + 2 * p) & 0x1FF;
        for (int c = 0; c < 4; ++c) setsgbcolor(p * 16 + c, rampal[size_t(system * 4 + c)]);
    }
    palset_ = true;
    sgbrefresh();
    if ((d[9] & 0x80) && (d[9] & 0x3F) <= 44) loadattrfile(d[9] & 0x3F);
    if (d[9] & 0x40) setmask(0);
}

void tsgb::mltreq() {
    int32_t m = packetdata[1] & 3;
    if (m == 2) m = 0;
    // The pad number keeps its low bits: from one player the first pad is the current one.
    joypadmax = m;
    joypadcurrent &= m;
    mltreqdone = true;
}

void tsgb::starttransfer(int32_t which, int32_t chrfirst) {
    if (trnstatus != trn_idle) return;
    trnstatus = trn_requested;
    trnselect = which;
    chrtrnselect = chrfirst;
}

void tsgb::setmask(int32_t mode) {
    screenfrozen = mode & 3;
    sgbrefresh();
    if (screenfrozen == 0 && hasborder && restartarmed) restartdue = true;
}

} // namespace yub
