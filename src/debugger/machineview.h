// What the debugger's expressions, conditions and listing read from the machine. Every read is free
// of side effects: watching the machine must never change how it runs. The one adapter over the
// machine is tgbview (machineview.cpp); tests use fakes.
#pragma once
#include <cstdint>
#include <optional>

namespace yub {

struct tregisters {
    uint8_t A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    uint16_t SP = 0;
    uint16_t PC = 0; // the address of the current instruction
    bool IME = false;
    uint16_t AF() const { return uint16_t(A << 8 | F); }
    uint16_t BC() const { return uint16_t(B << 8 | C); }
    uint16_t DE() const { return uint16_t(D << 8 | E); }
    uint16_t HL() const { return uint16_t(H << 8 | L); }
    bool zero() const { return F & 0x80; }
    bool carry() const { return F & 0x10; }
};

class tmachineview {
  public:
    virtual ~tmachineview() = default;

    virtual tregisters registers() const = 0;
    // A byte of the given bank at a bus address; bank -1 reads what is mapped there now. A bank the
    // memory does not have reads 0xFF. quiet: VRAM is read also while the LCD holds it.
    virtual uint8_t read(int bank, uint16_t address, bool quiet = true) const = 0;
    // The bank mapped at an address: the cartridge's for ROM and cartridge RAM, the VRAM and work RAM
    // banks, 0 for the areas with a single bank (fixed work RAM, OAM, I/O, high RAM).
    virtual int bankat(uint16_t address) const = 0;

    virtual bool romcartridge() const = 0; // a cartridge with a ROM image (and maybe a controller)
    virtual int rombank() const = 0;       // 1 without a ROM cartridge
    virtual int rambank() const = 0;       // 0 without a ROM cartridge
    virtual int wrambank() const = 0;
    virtual int vrambank() const = 0;
    virtual uint32_t romsize() const = 0; // bytes, 0 without a ROM cartridge
    // The 16-bit sum of every ROM byte but the two checksum bytes; none without a ROM cartridge.
    virtual std::optional<uint16_t> romsum() const = 0;
    virtual bool gbcmode() const = 0;
    // Bytes of boot ROM mapped over the cartridge now (256, 2048 or 0).
    virtual uint32_t bootromsize() const = 0;

    virtual uint32_t clock() const = 0; // machine time units, 31 bits
    // Units until the LCD reaches line 144; none while the LCD is off.
    virtual std::optional<uint32_t> unitstovblank() const = 0;

    // The user's zero point for "LASTCLKS", set by "ZEROCLKS".
    uint32_t clockbase = 0;
};

} // namespace yub
