// A machine for the debugger's components: 64 KiB of flat memory plus a few banked areas, registers
// and banks set by hand.
#pragma once
#include "debugger/machineview.h"
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace yubtest {

class fakeview : public yub::tmachineview {
  public:
    std::array<uint8_t, 0x10000> mem{};
    // Bytes of other banks: (bank, address) -> byte; reads of a bank fall back to mem otherwise.
    std::map<std::pair<int, uint16_t>, uint8_t> banked;
    yub::tregisters regs;
    int rom = 1, ram = 0, wram = 1, vram = 0;
    bool cartridge = true, gbc = false;
    uint32_t romlength = 0x8000, boot = 0;
    std::optional<uint16_t> sum;
    uint32_t clk = 0;
    std::optional<uint32_t> tovblank;
    mutable int reads = 0;

    void place(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) mem[at++] = b;
    }
    void placebank(int bank, uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) banked[{bank, at++}] = b;
    }

    yub::tregisters registers() const override { return regs; }
    uint8_t read(int bank, uint16_t address, bool) const override {
        ++reads;
        if (bank >= 0 && bank != bankat(address)) {
            const auto it = banked.find({bank, address});
            return it == banked.end() ? 0xFF : it->second;
        }
        return mem[address];
    }
    int bankat(uint16_t a) const override {
        if (a < 0x4000) return 0;
        if (a < 0x8000) return rom;
        if (a < 0xA000) return vram;
        if (a < 0xC000) return ram;
        if (a >= 0xFE00) return -1;
        return (a & 0x1000) ? wram : 0;
    }
    bool romcartridge() const override { return cartridge; }
    int rombank() const override { return cartridge ? rom : 1; }
    int rambank() const override { return cartridge ? ram : 0; }
    int wrambank() const override { return wram; }
    int vrambank() const override { return vram; }
    uint32_t romsize() const override { return cartridge ? romlength : 0; }
    std::optional<uint16_t> romsum() const override { return cartridge ? sum : std::nullopt; }
    bool gbcmode() const override { return gbc; }
    uint32_t bootromsize() const override { return boot; }
    uint32_t clock() const override { return clk; }
    std::optional<uint32_t> unitstovblank() const override { return tovblank; }
};

} // namespace yubtest
