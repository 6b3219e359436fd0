// Two small programs for the link cable, built as cartridges: a master that sends 256 bytes on its
// own clock and a slave that answers each on the master's clock. Each keeps what it received at
// 0xC000-0xC0FF and sets 0xD000 to 1 when all 256 have arrived.
#pragma once
#include "cart/cartfixture.h"
#include <cstdint>
#include <vector>

namespace linktest {

// The bytes each side sends: byte i is i XOR the side's key.
inline constexpr uint8_t masterkey = 0x5A, slavekey = 0xA5;

class tprogram {
  public:
    void emit(std::initializer_list<uint8_t> b) { code.insert(code.end(), b); }
    size_t here() const { return code.size(); }
    // JR NZ back to a label.
    void jrnz(size_t label) { emit({0x20, uint8_t(int(label) - int(here() + 2))}); }
    void jrc(size_t label) { emit({0x38, uint8_t(int(label) - int(here() + 2))}); }
    std::vector<uint8_t> code;
};

// A cartridge whose program starts at 0x150; a colour one for double speed.
inline std::vector<uint8_t> cartridge(const tprogram& p, bool colour) {
    std::vector<uint8_t> rom = carttest::makerom(0x00, 0x00, 0x00);
    if (colour) rom[0x143] = 0x80;
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(p.code.begin(), p.code.end(), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

inline std::vector<uint8_t> linkrom(bool master, bool doublespeed) {
    tprogram p;
    if (doublespeed) p.emit({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}); // LD A,1; LDH (4D),A; STOP
    if (master) {
        // Give the slave time to arm its first transfer: about three frames.
        p.emit({0x01, 0x00, 0x20}); // LD BC,2000
        const size_t delay = p.here();
        p.emit({0x0B, 0x78, 0xB1}); // DEC BC; LD A,B; OR C
        p.jrnz(delay);
    }
    p.emit({0x21, 0x00, 0xC0, 0x06, 0x00}); // LD HL,C000; LD B,0
    const size_t loop = p.here();
    if (master) {
        // A pause between bytes, in which the slave takes its byte and arms the next transfer.
        p.emit({0x0E, 40}); // LD C,40
        const size_t pause = p.here();
        p.emit({0x0D}); // DEC C
        p.jrnz(pause);
    }
    p.emit({0x78, 0xEE, master ? masterkey : slavekey}); // LD A,B; XOR key
    p.emit({0xE0, 0x01});                                // LDH (01),A
    p.emit({0x3E, uint8_t(master ? 0x81 : 0x80)});       // LD A,81 or 80
    p.emit({0xE0, 0x02});                                // LDH (02),A
    const size_t busy = p.here();
    p.emit({0xF0, 0x02, 0x17}); // LDH A,(02); RLA
    p.jrc(busy);
    p.emit({0xF0, 0x01, 0x22, 0x04}); // LDH A,(01); LD (HL+),A; INC B
    p.jrnz(loop);
    p.emit({0x3E, 0x01, 0xEA, 0x00, 0xD0, 0x18, 0xFE}); // LD A,1; LD (D000),A; JR $

    return cartridge(p, doublespeed);
}

// One transfer at the very first instructions: SB := value, then SC := 0x81 (master) or 0x80
// (slave) at once. The byte received lands at 0xC000, and 0xD000 becomes 1 when all is done.
// echo: then a second transfer, in which the slave sends back the byte it received and the master
// keeps it at 0xC001 (the master starts it after a pause of about three frames).
inline std::vector<uint8_t> earlyrom(bool master, uint8_t value, bool echo = false) {
    tprogram p;
    auto transfer = [&p, master] {
        p.emit({0x3E, uint8_t(master ? 0x81 : 0x80)}); // LD A,81 or 80
        p.emit({0xE0, 0x02});                          // LDH (02),A
        const size_t busy = p.here();
        p.emit({0xF0, 0x02, 0x17}); // LDH A,(02); RLA
        p.jrc(busy);
    };
    p.emit({0x3E, value, 0xE0, 0x01}); // LD A,value; LDH (01),A
    transfer();
    p.emit({0xF0, 0x01, 0xEA, 0x00, 0xC0}); // LDH A,(01); LD (C000),A
    if (echo) {
        if (master) {
            p.emit({0x01, 0x00, 0x20}); // LD BC,2000
            const size_t delay = p.here();
            p.emit({0x0B, 0x78, 0xB1}); // DEC BC; LD A,B; OR C
            p.jrnz(delay);
        }
        p.emit({0xFA, 0x00, 0xC0, 0xE0, 0x01}); // LD A,(C000); LDH (01),A
        transfer();
        p.emit({0xF0, 0x01, 0xEA, 0x01, 0xC0}); // LDH A,(01); LD (C001),A
    }
    p.emit({0x3E, 0x01, 0xEA, 0x00, 0xD0, 0x18, 0xFE}); // LD A,1; LD (D000),A; JR $
    return cartridge(p, false);
}

// What a side should hold at 0xC000 after the run: the other side's 256 bytes.
inline std::vector<uint8_t> expectedreceived(bool master) {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[size_t(i)] = uint8_t(i ^ (master ? slavekey : masterkey));
    return v;
}

} // namespace linktest
