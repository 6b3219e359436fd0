// Packet reception: the program sends 16-byte packets bit by bit on P14 and P15 of P1. A reset
// pulse (both low) starts a packet, each pulse of one line (P14 low: 1, P15 low: 0) is a bit with
// both lines high between pulses, and after 128 bits a 0 as stop bit ends the packet. The same
// writes select the player whose pad the program reads.
#include "video/sgb.h"
#include <cstdio>
#include <cstring>

namespace yub {

void tsgb::joypadwrite(uint8_t newvalue, uint8_t oldvalue) {
    if (hidden) return;
    // The multi-player adapter moves on to the next pad whenever P15 goes from low to high: after
    // a program read the buttons, and also at every 1 bit of a packet (SameSuite's
    // command_mlt_req_1_incrementing shows it).
    if ((newvalue & 0x20) && !(oldvalue & 0x20)) joypadcurrent = (joypadcurrent + 1) & joypadmax;
    if (((newvalue ^ oldvalue) & 0x30) == 0) return;
    const int t = (newvalue >> 4) & 3;
    if (busy && startbit && (t == 1 || t == 2)) {
        // A data pulse straight after the reset pulse, without the lines going high between.
        busy = false;
        return;
    }
    startbit = false;
    switch (t) {
        case 3: return;
        case 0:
            if (busy) packetcurrent = 0;
            busy = true;
            startbit = true;
            xferoffset = 0;
            return;
        default: break;
    }
    if (!busy) return;
    if (xferoffset >= 128) {
        // The stop bit: a 0 ends the packet, a 1 throws it away.
        busy = false;
        xferoffset = 0;
        if (t == 2) packetdone();
        return;
    }
    const int n = xferoffset++;
    uint8_t& b = xferdata[size_t(n >> 3)];
    const uint8_t bit = uint8_t(1 << (n & 7));
    b = t == 1 ? uint8_t(b | bit) : uint8_t(b & ~bit);
}

void tsgb::packetdone() {
    if (packetcurrent < 0 || packetcurrent >= 7) packetcurrent = 0;
    std::memcpy(&packetdata[size_t(packetcurrent) * 16], xferdata.data(), 16);
    if (packetcurrent == 0) packetmax = xferdata[0] & 7;
    ++packetcurrent;
    if (packetcurrent < packetmax) return;
    const int count = packetmax;
    packetmax = 1, packetcurrent = 0;
    if (count == 0) return; // a command of no packets is not carried out
    if (packetreceived) packetreceived(count, packetdata.data());
    command();
}

const char* sgbcommandname(int command) {
    static const char* const names[26] = {
        "PAL01",    "PAL23",    "PAL03",    "PAL12",   "ATTR_BLK", "ATTR_LIN", "ATTR_DIV",
        "ATTR_CHR", "SOUND",    "SOU_TRN",  "PAL_SET", "PAL_TRN",  "ATRC_EN",  "TEST_EN",
        "ICON_EN",  "DATA_SND", "DATA_TRN", "MLT_REQ", "JUMP",     "CHR_TRN",  "PCT_TRN",
        "ATTR_TRN", "ATTR_SET", "MASK_EN",  "OBJ_TRN", "PAL_PRI"};
    return command >= 0 && command <= 0x19 ? names[command] : "unknown";
}

std::string sgbpacketline(const uint8_t* packet, bool first) {
    char head[32];
    if (first)
        std::snprintf(head, sizeof head, "%d %02X %s", packet[0] & 7, packet[0] >> 3,
                      sgbcommandname(packet[0] >> 3));
    else
        head[0] = 0;
    std::string line = head;
    line.resize(14, ' ');
    for (int i = 0; i < 16; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", packet[i]);
        line += b;
        if (i == 15) break;
        line += (i & 3) == 3 ? ' ' : '.';
    }
    return line;
}

} // namespace yub
