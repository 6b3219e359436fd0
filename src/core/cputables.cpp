// Constant CPU tables, computed at compile time.
#include "core/cpu.h"

namespace yub {
namespace {

// M-cycle of the first timed data access (one that can reach I/O registers) of each opcode.
constexpr uint8_t accessoffsetof(unsigned op) {
    if (op == 0x76) return 0; // HALT sits in the LD r,(HL) / LD (HL),r block
    if (op == 0x36 || op == 0xE0 || op == 0xF0) return 2;
    if (op == 0xEA || op == 0xFA) return 3;
    if (op < 0x40 && (op & 7) == 2) return 1;               // LD (rr),A and LD A,(rr), HL+/HL- too
    if (op == 0x34 || op == 0x35) return 1;                 // INC (HL), DEC (HL)
    if (op >= 0x40 && op < 0xC0 && (op & 7) == 6) return 1; // LD r,(HL) and ALU A,(HL)
    if (op >= 0x70 && op <= 0x77) return 1;                 // LD (HL),r
    if (op == 0xE2 || op == 0xF2) return 1;                 // LD (C),A and LD A,(C)
    return 0;
}

constexpr uint8_t cbaccessoffsetof(unsigned cb) { return (cb & 7) == 6 ? 2 : 0; }

// Decimal adjust after an addition or a subtraction, index N*1024 + H*512 + C*256 + A; the entry
// holds the new A in its high byte and the new F in its low byte.
constexpr uint16_t daaentry(unsigned i) {
    const int A = int(i & 0xFF);
    const bool n = i & 1024, h = i & 512, c = i & 256;
    int a;
    if (n) {
        a = !h ? A : c ? A - 6 : (A - 6) & 0xFF;
        if (c) a -= 0x60;
    } else {
        int t = (h || (A & 0xF) > 9) ? A + 6 : A;
        a = t;
        if (c || t >= 0xA0) a += 0x60;
    }
    unsigned f;
    if (a & 0x100)
        f = n ? 0x50 : 0x10; // carry or borrow out of the high digit
    else
        f = (n ? 0x40 : 0) | (c ? 0x10 : 0);
    if ((a & 0xFF) == 0) f |= 0x80;
    return uint16_t((a & 0xFF) << 8 | f);
}

} // namespace

#define YUB_T4(F, n) F(n), F(n + 1), F(n + 2), F(n + 3)
#define YUB_T16(F, n) YUB_T4(F, n), YUB_T4(F, n + 4), YUB_T4(F, n + 8), YUB_T4(F, n + 12)
#define YUB_T64(F, n) YUB_T16(F, n), YUB_T16(F, n + 16), YUB_T16(F, n + 32), YUB_T16(F, n + 48)
#define YUB_T256(F, n) YUB_T64(F, n), YUB_T64(F, n + 64), YUB_T64(F, n + 128), YUB_T64(F, n + 192)
#define YUB_T1024(F, n) YUB_T256(F, n), YUB_T256(F, n + 256), YUB_T256(F, n + 512), YUB_T256(F, n + 768)

const uint8_t accessoffset[256] = {YUB_T256(accessoffsetof, 0u)};
const uint8_t cbaccessoffset[256] = {YUB_T256(cbaccessoffsetof, 0u)};
const uint16_t daatable[2048] = {YUB_T1024(daaentry, 0u), YUB_T1024(daaentry, 1024u)};

} // namespace yub
