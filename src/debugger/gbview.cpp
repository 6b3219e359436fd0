#include "debugger/gbview.h"
#include "cart/mbcbase.h"
#include "core/gb.h"

namespace yub {
namespace {

tcartmbcbase* romcart(const tgb& gb) { return dynamic_cast<tcartmbcbase*>(gb.cart()); }

constexpr uint32_t vblankstart = 144 * unitsperline;

} // namespace

tregisters tgbview::registers() const {
    const cpustate& c = gb.cpu;
    tregisters r;
    r.A = c.A, r.B = c.B, r.C = c.C, r.D = c.D, r.E = c.E;
    r.H = uint8_t(c.HL >> 8), r.L = uint8_t(c.HL);
    // The CPU keeps the flags apart and builds F only when it needs the byte.
    r.F = uint8_t(c.fz << 7 | c.fn << 6 | c.fh << 5 | c.fc << 4);
    r.SP = c.SP;
    r.PC = instructionaddress(c);
    r.IME = c.IME;
    return r;
}

uint8_t tgbview::read(int bank, uint16_t address, bool quiet) const {
    tcartmbcbase* cart = romcart(gb);
    if (address < 0x8000) {
        const bool boot = gb.banks.bootromsize &&
                          (address < 0x100 || (address >= 0x200 && address < gb.banks.bootromsize + 0x100));
        if (bank < 0 || boot || !cart) return gb.debugread(address);
        if (uint64_t(bank) * 0x4000 >= cart->romsize) return 0xFF;
        return cart->debugreadrom(bank, address);
    }
    if (address < 0xA000) {
        if (bank < 0) bank = gb.banks.VBK;
        if (bank > (gb.model.gbchw ? 1 : 0)) return 0xFF;
        if (!quiet && gb.lcd.vramreadblocked) return 0xFF;
        return gb.vram()[bank * 0x2000 + (address & 0x1FFF)];
    }
    if (address < 0xC000) {
        if (bank < 0 || !cart) return gb.debugread(address);
        if (bank > cart->maxrambank()) return 0xFF;
        return cart->debugreadram(bank, address, quiet);
    }
    if (address >= 0xFE00) return gb.debugread(address);
    if ((address & 0x1000) == 0) return gb.wram()[address & 0xFFF]; // 0xC000 and its echo at 0xE000
    if (bank < 0) bank = gb.banks.wrambank;
    if (bank == 0) bank = 1; // bank 0 cannot be selected here: it stands for 1
    if (bank > (gb.model.gbchw ? 7 : 1)) return 0xFF;
    return gb.wram()[bank * 0x1000 + (address & 0xFFF)];
}

int tgbview::bankat(uint16_t address) const {
    if (address < 0x8000 || (address >= 0xA000 && address < 0xC000)) return gb.cart()->getbank(address);
    if (address < 0xA000) return gb.banks.VBK;
    if (address >= 0xFE00) return 0;
    return (address & 0x1000) ? gb.banks.wrambank : 0;
}

bool tgbview::romcartridge() const { return romcart(gb) != nullptr; }

int tgbview::rombank() const {
    const tcartmbcbase* cart = romcart(gb);
    return cart ? int(cart->rombank) : 1;
}

int tgbview::rambank() const {
    const tcartmbcbase* cart = romcart(gb);
    return cart ? int(cart->rambank) : 0;
}

int tgbview::wrambank() const { return gb.banks.wrambank; }

int tgbview::vrambank() const { return gb.banks.VBK; }

uint32_t tgbview::romsize() const {
    const tcartmbcbase* cart = romcart(gb);
    return cart ? cart->romsize : 0;
}

std::optional<uint16_t> tgbview::romsum() const {
    tcartmbcbase* cart = romcart(gb);
    if (!cart) return std::nullopt;
    uint16_t sum = 0;
    const uint8_t* rom = cart->rom();
    for (uint32_t i = 0; i < cart->romsize; ++i)
        if (i != 0x14E && i != 0x14F) sum = uint16_t(sum + rom[i]);
    return sum;
}

bool tgbview::gbcmode() const { return gb.model.gbcmode; }

uint32_t tgbview::bootromsize() const { return gb.banks.bootromsize; }

uint32_t tgbview::clock() const { return gb.clock(); }

std::optional<uint32_t> tgbview::unitstovblank() const {
    if (!(gb.lcd.LCDC & 0x80)) return std::nullopt;
    const int32_t position = gb.frameposition();
    return uint32_t((int32_t(vblankstart) - position + unitsperframe) % unitsperframe);
}

} // namespace yub
