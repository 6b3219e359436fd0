// The SGB's save-state chunks, one per field, and the checks on what a state brings back: every
// value that indexes the packet, palette or attribute arrays is brought into range.
#include "video/gbdrawyubsgb.h"
#include "video/sgb.h"
#include <algorithm>

namespace yub {

// Each chunk with its field; the same list writes and takes them.
#define SGB_CHUNKS(X)                                                                                        \
    X("sgb_xfer_startbit", startbit)                                                                         \
    X("sgb_xfer_busy", busy)                                                                                 \
    X("sgb_xfer_offset", xferoffset)                                                                         \
    X("sgb_xfer_data", xferdata)                                                                             \
    X("sgb_joypad_max", joypadmax)                                                                           \
    X("sgb_joypad_current", joypadcurrent)                                                                   \
    X("sgb_joypad_done", joypaddone)                                                                         \
    X("sgb_screen_frozen", screenfrozen)                                                                     \
    X("sgb_chardata", chardata)                                                                              \
    X("sgb_pct_map", pctmap)                                                                                 \
    X("sgb_pal", pal)                                                                                        \
    X("sgb_rampal", rampal)                                                                                  \
    X("sgb_trn_status", trnstatus)                                                                           \
    X("sgb_trn_select", trnselect)                                                                           \
    X("sgb_chr_trn_select", chrtrnselect)                                                                    \
    X("sgb_hasborder", hasborder)                                                                            \
    X("sgb_atf", atf)                                                                                        \
    X("sgb_attr", attr)                                                                                      \
    X("sgb_mltreq_done", mltreqdone)                                                                         \
    X("sgb_packet_max", packetmax)                                                                           \
    X("sgb_packet_current", packetcurrent)                                                                   \
    X("sgb_packet_data", packetdata)

void tsgb::savestatechunks(tchunkwriter& w) {
#define WRITE(name, field) writefields(w, name, field);
    SGB_CHUNKS(WRITE)
#undef WRITE
    if (trnstatus == trn_capturing) writefields(w, "sgb_vram_data", vramdata);
    writefields(w, "sgb_hidden", hidden);
    writefields(w, "sgb_palset", palset_);
}

bool tsgb::loadstatechunk(const tloadstate& c) {
#define READ(name, field)                                                                                    \
    if (c.is(name)) {                                                                                        \
        readfields(c, field);                                                                                \
        return true;                                                                                         \
    }
    SGB_CHUNKS(READ)
    READ("sgb_vram_data", vramdata)
    READ("sgb_hidden", hidden)
    READ("sgb_palset", palset_)
#undef READ
    return false;
}

void tsgb::finishload(bool keeppalset) {
    if (!keeppalset) palset_ = false;
    xferoffset = std::clamp(xferoffset, 0, 128);
    joypadmax &= 3;
    if (joypadmax == 2) joypadmax = 0;
    joypadcurrent &= joypadmax;
    joypaddone &= 3;
    screenfrozen &= 3;
    if (trnstatus < trn_idle || trnstatus > trn_capturing || trnselect < trn_none || trnselect > trn_attr)
        trnstatus = trn_idle, trnselect = trn_none;
    chrtrnselect &= 128;
    packetmax = std::clamp(packetmax, 0, 7);
    if (packetcurrent < 0 || packetcurrent >= 7 || (packetmax && packetcurrent >= packetmax))
        packetcurrent = 0;
    // The mask would keep the refresh from drawing: the colours and border follow the state first.
    const int32_t m = screenfrozen;
    screenfrozen = 0;
    sgbrefresh();
    screenfrozen = m;
}

} // namespace yub
