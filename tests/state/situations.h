// The situations the state tests and the history tests run through: each a small program, and
// what holds at the frame end where it is looked at (a HALT, a STOP, an instruction suspended
// mid-way, a DMA, a timer about to overflow, a mapper's banks).
#pragma once
#include "statefixture.h"
#include <functional>
#include <initializer_list>

namespace yubtest {

using yub::tgb;

// The sound and picture every program makes: both square and wave channels and the noise playing,
// their frequencies and the scroll registers moving at every pass of the main loop.
inline void soundon(tprogram& p) {
    p.emit({0x21, 0x30, 0xFF, 0x3E, 0x01, 0x0E, 0x10}); // ld hl,FF30; ld a,1; ld c,16
    const size_t wave = p.here();
    p.emit({0x22, 0xC6, 0x23, 0x0D}); // ld (hl+),a; add a,0x23; dec c
    p.jrback(wave, 0x20);
    for (auto [reg, v] : std::initializer_list<std::pair<uint8_t, uint8_t>>{{0x26, 0x80},
                                                                            {0x24, 0x77},
                                                                            {0x25, 0xFF},
                                                                            {0x11, 0x80},
                                                                            {0x12, 0xF0},
                                                                            {0x14, 0x87},
                                                                            {0x1A, 0x80},
                                                                            {0x1C, 0x20},
                                                                            {0x1E, 0x87},
                                                                            {0x21, 0xF1},
                                                                            {0x22, 0x45},
                                                                            {0x23, 0x80}})
        p.emit({0x3E, v, 0xE0, reg});
}
inline void body(tprogram& p) {
    // inc b; ld a,b; ldh (13),a; ldh (1D),a; ldh (43),a; ldh a,(44); ldh (42),a
    p.emit({0x04, 0x78, 0xE0, 0x13, 0xE0, 0x1D, 0xE0, 0x43, 0xF0, 0x44, 0xE0, 0x42});
}

struct tsituation {
    const char* name;
    std::function<void(tprogram&)> prologue = {}, loop = {};
    std::function<bool(tgb&)> holds = {}; // at the frame end where the state is saved
    uint8_t type = 0x00, romcode = 0x00, ramcode = 0x00;
    bool colour = false;
    int frames = 120;
    std::function<void(tmachinerun&)> input = {};
    int model = 3; // as the setting "SystemMode": 3 chooses by the header, 2 is the Super Game Boy
};

inline void PrintTo(const tsituation& s, std::ostream* os) { *os << s.name; }

inline std::vector<uint8_t> romfor(const tsituation& s) {
    tprogram p;
    p.emit({0x31, 0xFE, 0xFF}); // ld sp,FFFE
    if (s.prologue) s.prologue(p);
    soundon(p);
    const size_t loop = p.here();
    if (s.loop) s.loop(p);
    body(p);
    p.jrback(loop);
    std::vector<uint8_t> rom = buildrom(p, s.type, s.romcode, s.ramcode, s.colour);
    if (s.model == 2) { // the header's SGB flag, which counts with the new licensee code
        rom[0x146] = 0x03, rom[0x14B] = 0x33;
        carttest::fixchecksums(rom);
    }
    return rom;
}

inline void timerinterrupt(tprogram& p, uint8_t tma, uint8_t tac) {
    p.emit({0x3E, 0x04, 0xE0, 0xFF, 0x3E, tma, 0xE0, 0x06, 0x3E, tac, 0xE0, 0x07, 0xFB});
}
inline void ramenable(tprogram& p) { p.emit({0x3E, 0x0A, 0xEA, 0x00, 0x00}); }
// Selects ROM bank b and RAM bank b & 3, and copies the ROM bank's tag into RAM.
inline void bankloop(tprogram& p) {
    p.emit({0x78, 0xEA, 0x00, 0x20, 0x78, 0xE6, 0x03, 0xEA, 0x00, 0x40, 0xFA, 0x00, 0x40, 0xEA, 0x10, 0xA0});
}
// inc (hl); dec (hl); ld a,(hl); inc (hl); nop; ld a,(hl); dec (hl)
inline void statloop(tprogram& p) { p.emit({0x34, 0x35, 0x7E, 0x34, 0x00, 0x7E, 0x35}); }
inline void pressall(tmachinerun& r) {
    if (r.frame == 70)
        for (int b = 0; b < 8; ++b) r.gb.setkey(0, b, true);
}

// Sends one Super Game Boy packet through P1 (a reset pulse, 128 bits, a stop bit): PAL01, the
// colours of palettes 0 and 1.
inline void sgbpacket(tprogram& p) {
    const uint8_t packet[16] = {0x01, 0xFF, 0x7F, 0x00, 0x7C, 0xE0, 0x03, 0x1F,
                                0x00, 0x10, 0x42, 0x08, 0x21, 0x00, 0x00, 0x00};
    const size_t at = 0x150 + p.here() + 2;
    p.emit({0x18, 16}); // jr over the packet
    for (uint8_t b : packet) p.emit({b});
    p.emit({0x21, uint8_t(at), uint8_t(at >> 8)});            // ld hl,packet
    p.emit({0x3E, 0x00, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00}); // reset pulse
    p.emit({0x06, 0x10});                                     // ld b,16
    const size_t byte = p.here();
    p.emit({0x2A, 0x57, 0x1E, 0x08}); // ld a,(hl+); ld d,a; ld e,8
    const size_t bit = p.here();
    // a 1 pulls P15 low, a 0 P14; then both high again
    p.emit({0x3E, 0x10, 0xCB, 0x42, 0x20, 0x02, 0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00, 0xCB, 0x3A,
            0x1D});
    p.jrback(bit, 0x20);
    p.emit({0x05});
    p.jrback(byte, 0x20);
    p.emit({0x3E, 0x20, 0xE0, 0x00, 0x3E, 0x30, 0xE0, 0x00}); // the stop bit
}

inline const tsituation situations[] = {
    {"DMG", {}, {}, [](tgb& gb) { return !gb.model.gbchw; }},
    {"GBC at double speed",
     [](tprogram& p) {
         p.emit({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});
     },
     {},
     [](tgb& gb) { return gb.speed.doublespeed == 1; },
     0x00,
     0x00,
     0x00,
     true},
    {"HALT", [](tprogram& p) { timerinterrupt(p, 0xF0, 0x04); },
     [](tprogram& p) {
         p.emit({0x76, 0x00});
     },
     [](tgb& gb) { return gb.cpu.HALT == 1; }},
    {"STOP",
     [](tprogram& p) {
         p.emit({0x3E, 0x10, 0xE0, 0x00, 0x10, 0x00});
     },
     {},
     [](tgb& gb) { return gb.speed.STOP == 1; },
     0x00,
     0x00,
     0x00,
     false,
     120,
     pressall},
    // Read-modify-write instructions on STAT: timed accesses that the LCD's events split.
    {"an instruction suspended before its read",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     statloop, [](tgb& gb) { return gb.cpu.clkopc == 1; }},
    {"an instruction suspended between its read and its write",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     statloop,
     [](tgb& gb) { return gb.cpu.clkopc == 2 && (gb.cpu.lastopc == 0x34 || gb.cpu.lastopc == 0x35); }},
    {"a CB instruction suspended between its read and its write",
     [](tprogram& p) {
         p.emit({0x21, 0x41, 0xFF});
     },
     [](tprogram& p) {
         p.emit({0xCB, 0xC6, 0x34, 0xCB, 0x06});
     },
     [](tgb& gb) { return gb.cpu.clkopc >= 2 && gb.cpu.lastopc == 0xCB; }, 0x00, 0x00, 0x00, false, 600},
    {"OAM DMA",
     {},
     [](tprogram& p) {
         p.emit({0x3E, 0xC0, 0xE0, 0x46});
     },
     [](tgb& gb) { return gb.dma.oamdmaleft > 0; },
     0x00,
     0x00,
     0x00,
     true},
    {"HDMA",
     [](tprogram& p) {
         p.emit({0x3E, 0xC0, 0xE0, 0x51, 0x3E, 0x00, 0xE0, 0x52, 0x3E, 0x80, 0xE0, 0x53, 0x3E, 0x00, 0xE0,
                 0x54});
     },
     [](tprogram& p) {
         p.emit({0xF0, 0x55, 0xCB, 0x7F, 0x28, 0x04, 0x3E, 0xFF, 0xE0, 0x55});
     },
     [](tgb& gb) { return (gb.debugread(0xFF55) & 0x80) == 0; }, 0x00, 0x00, 0x00, true},
    {"a timer about to overflow",
     [](tprogram& p) { timerinterrupt(p, 0xFE, 0x05); },
     {},
     [](tgb& gb) { return gb.timer.reloadstate != 0 || gb.debugread(0xFF05) == 0xFF; }},
    {"MBC1",
     [](tprogram& p) {
         ramenable(p), p.emit({0x3E, 0x01, 0xEA, 0x00, 0x60});
     },
     bankloop, [](tgb&) { return true; }, 0x03, 0x02, 0x03},
    {"MBC3 with its clock", ramenable,
     [](tprogram& p) {
         // latch, read the seconds into 0xFF91, then write b to RAM bank 0
         p.emit({0x3E, 0x00, 0xEA, 0x00, 0x60, 0x3E, 0x01, 0xEA, 0x00, 0x60, 0x3E, 0x08, 0xEA, 0x00, 0x40,
                 0xFA, 0x00, 0xA0, 0xE0, 0x91, 0x3E, 0x00, 0xEA, 0x00, 0x40, 0x78, 0xEA, 0x00, 0xA0});
     },
     [](tgb&) { return true; }, 0x10, 0x02, 0x03, false, 200},
    {"MBC5",
     [](tprogram& p) {
         ramenable(p), p.emit({0x3E, 0x00, 0xEA, 0x00, 0x30});
     },
     bankloop, [](tgb&) { return true; }, 0x1B, 0x02, 0x03},
    {"SGB",
     sgbpacket,
     {},
     [](tgb& gb) {
         // PAL01 arrived: palette 0's colour 1 as the packet gave it
         auto* sgb = dynamic_cast<yub::tsgb*>(gb.sgb);
         return gb.model.sgbmode == 1 && sgb && sgb->palettes()[1] == 0x7C00;
     },
     0x00,
     0x00,
     0x00,
     false,
     120,
     {},
     2},
};

} // namespace yubtest
