#include "debugger/debugedit.h"
#include "cart/mbcbase.h"
#include "core/gb.h"
#include "debugger/textutil.h"

namespace yub {

tcartmbcbase* tdebugedit::romcart() const { return dynamic_cast<tcartmbcbase*>(gb.cart()); }

int tdebugedit::viewbank(uint16_t a) const {
    if (a < 0x4000) return banks.rom0;
    if (a < 0x8000) return banks.rom;
    if (a < 0xA000) return banks.vram;
    if (a < 0xC000) {
        if (banks.cartramchosen) return banks.cartram;
        const tcartmbcbase* cart = romcart();
        return cart ? int(cart->rambank) : 0;
    }
    if (a >= 0xFE00) return -1;
    return (a & 0x1000) ? banks.wram : 0;
}

bool tdebugedit::setviewbank(uint16_t a, int bank) {
    if (bank < 0) return false;
    const tviewbanks before = banks;
    const tcartmbcbase* cart = romcart();
    if (a < 0x4000) {
        if (cart && cart->bank0selectable) banks.rom0 = bank;
    } else if (a < 0x8000) {
        if (cart) banks.rom = bank;
    } else if (a < 0xA000) {
        banks.vram = gb.model.gbcmode ? bank & 1 : 0;
    } else if (a < 0xC000) {
        banks.cartram = bank & 0xFF;
        banks.cartramchosen = true;
    } else if (a < 0xFE00 && (a & 0x1000)) {
        banks.wram = (bank & 7) ? bank & 7 : 1;
    }
    return before.rom0 != banks.rom0 || before.rom != banks.rom || before.vram != banks.vram ||
           before.cartram != banks.cartram || before.cartramchosen != banks.cartramchosen ||
           before.wram != banks.wram;
}

tmappedbanks tdebugedit::mappedbanks() const {
    tmappedbanks m;
    const tcartmbcbase* cart = romcart();
    m.rom = cart ? int(cart->rombank) : 1;
    m.rom0 = cart && cart->bank0selectable ? gb.cart()->getbank(0x0000) : 0;
    m.cartram = cart ? int(cart->rambank) : 0;
    m.wram = gb.banks.wrambank ? gb.banks.wrambank : 1;
    m.vram = gb.banks.VBK & 1;
    return m;
}

bool tdebugedit::followmappedbanks() {
    const tmappedbanks now = mappedbanks();
    if (now == mapped) return false;
    mapped = now;
    banks.rom0 = now.rom0;
    banks.rom = now.rom;
    banks.vram = now.vram;
    banks.wram = now.wram;
    if (!banks.cartramchosen) banks.cartram = now.cartram;
    return true;
}

bool tdebugedit::hidden(uint16_t a) const {
    if (!forcememvisible) return false;
    if (a >= 0x8000 && a < 0xA000) return gb.lcd.vramreadblocked != 0;
    if (a >= 0xA000 && a < 0xC000) {
        const tcartmbcbase* cart = romcart();
        return cart && cart->ramsize && !cart->ramenabled;
    }
    return false;
}

void tdebugedit::debugwrite(uint32_t address, uint8_t value) {
    if (address > 0xFFFF) return;
    const auto a = uint16_t(address);
    tcartmbcbase* cart = romcart();
    ++writecount;
    ++gb.sched.changecount;
    if (a < 0x8000) {
        const uint32_t boot = gb.banks.bootromsize;
        // A GBC boot ROM leaves 0x100-0x1FF to the cartridge header; its second part sits above.
        if (boot && (a < 0x100 || (boot > 0x100 && a >= 0x200 && a < boot + 0x100))) {
            const size_t index = a < 0x100 ? a : a - 0x100u;
            if (index < gb.bootrom.size()) gb.bootrom[index] = value;
            return;
        }
        if (!cart) return;
        const uint64_t offset = uint64_t(a < 0x4000 ? banks.rom0 : banks.rom) * 0x4000 + (a & 0x3FFF);
        if (offset >= cart->romsize) return;
        cart->rom()[offset] = value;
        romchanged = true;
        return;
    }
    if (a < 0xA000) {
        uint8_t& b = gb.vram()[banks.vram * 0x2000 + (a & 0x1FFF)];
        if (b == value) return;
        b = value;
        // The renderer decodes tiles from VRAM into its caches, the VRAM viewer redraws what
        // changed: both must see the change.
        if (gb.draw) gb.draw->vramwrite(banks.vram, a & 0x1FFF);
        if (gb.vramwatch) gb.vramwatch(gb.vramwatchobj, banks.vram, a & 0x1FFF);
        return;
    }
    if (a < 0xC000) {
        if (cart)
            cart->debugwriteram(viewbank(a), a, value);
        else if (gb.cart())
            gb.cart()->writeram(a, value);
        return;
    }
    if (a < 0xFE00) {
        const uint16_t w = a >= 0xE000 ? uint16_t(a - 0x2000) : a;
        if (w < 0xD000)
            gb.wram()[w & 0xFFF] = value;
        else
            gb.wram()[banks.wram * 0x1000 + (w & 0xFFF)] = value;
        return;
    }
    gb.cpu.stopcpu = 0;
    gb.writemem(a, value);
    // A register whose effect needs the scheduler: the machine leaves its run piece and stops again
    // before the next instruction, so the write takes effect with the right timing.
    if (gb.cpu.stopcpu && core.isstopped()) {
        core.runbreak = true;
        core.breaknext(reason_nocaption);
        restop = true;
    }
}

void tdebugedit::setpc(uint16_t address, int bank) {
    gb.cpu.PC = address;
    gb.cpu.clkopc = 0;
    gb.cpu.HALT = 0;
    core.currentaddress = address;
    if (bank < 0) return;
    if (address >= 0x8000 && address < 0xA000) {
        if (gb.model.gbcmode) gb.writemem(0xFF4F, uint8_t(bank & 1));
    } else if ((address >= 0xD000 && address < 0xE000) || (address >= 0xF000 && address < 0xFE00)) {
        if (gb.model.gbcmode) gb.writemem(0xFF70, uint8_t(bank & 7));
    } else if (address < 0x8000 || (address >= 0xA000 && address < 0xC000)) {
        if (gb.cart()) gb.cart()->setbank(address, bank);
    }
}

int tdebugedit::autolength(uint16_t at, uint8_t erase) const {
    // Counted from the byte after the cursor, so that Delete undoes Insert: the erase byte Insert
    // put at the cursor belongs to the block.
    uint8_t previous = read(at);
    for (int i = 1; i < 1002; ++i) {
        const uint8_t b = read(uint16_t(at + i));
        if (b == erase && previous != erase) return i + 1;
        previous = b;
    }
    return 1002;
}

bool tdebugedit::insertbyte(uint16_t at, uint8_t erase, int size) {
    const int length = size > 0 ? size : autolength(at, erase);
    if (size <= 0 && read(uint16_t(at + length)) != erase) return false;
    for (int i = length - 1; i > 0; --i) debugwrite(uint16_t(at + i), read(uint16_t(at + i - 1)));
    debugwrite(at, erase);
    return true;
}

bool tdebugedit::deletebyte(uint16_t at, uint8_t erase, int size) {
    const int length = size > 0 ? size : autolength(at, erase);
    for (int i = 0; i + 1 < length; ++i) debugwrite(uint16_t(at + i), read(uint16_t(at + i + 1)));
    debugwrite(uint16_t(at + length - 1), erase);
    return true;
}

bool tdebugedit::fixchecksums() {
    tcartmbcbase* cart = romcart();
    if (!cart || cart->romsize < 0x150) return false;
    // The checksums cover the image as the cartridge holds it, whichever banks are shown: a
    // multicart's bank 0 view must not put another game's sum into this header.
    const uint8_t* rom = cart->rom();
    uint8_t header = 0xE7;
    for (int i = 0x134; i <= 0x14C; ++i) header = uint8_t(header - rom[i]);
    const tviewbanks saved = banks;
    banks.rom0 = 0;
    debugwrite(0x14D, header);
    uint16_t sum = 0;
    for (uint32_t i = 0; i < cart->romsize; ++i)
        if (i != 0x14E && i != 0x14F) sum = uint16_t(sum + rom[i]);
    debugwrite(0x14E, uint8_t(sum >> 8));
    debugwrite(0x14F, uint8_t(sum));
    banks = saved;
    return true;
}

std::vector<uint8_t> tdebugedit::dump(uint16_t start, uint32_t size) const {
    std::vector<uint8_t> bytes;
    for (uint32_t a = start; a < start + size && a <= 0xFFFF; ++a) bytes.push_back(read(uint16_t(a)));
    return bytes;
}

std::array<bool, 256> defaultprintable() {
    std::array<bool, 256> p{};
    for (int c = 32; c <= 254; ++c) p[size_t(c)] = c != 127;
    return p;
}

std::string memoryline(const tlisting& listing, const tdebugedit& edit, int line,
                       const std::array<bool, 256>& printable) {
    const auto start = uint16_t(line * 16);
    const auto& hex = listing.disasm().hexbyte;
    std::string text = listing.addresslabel(start) + "  ";
    std::string chars;
    for (int i = 0; i < 16; ++i) {
        const uint8_t b = edit.read(uint16_t(start + i));
        text += hex[b];
        text += (i == 7 || i == 15) ? '|' : ' ';
        chars += printable[b] ? char(b) : '.';
    }
    return text + " " + chars;
}

std::string stackline(const tlisting& listing, const tdebugedit& edit, uint16_t address) {
    const auto& hex = listing.disasm().hexbyte;
    return listing.addresslabel(address) + " " + hex[edit.read(uint16_t(address + 1))] +
           hex[edit.read(address)];
}

std::optional<int32_t> unitsleftinmode(const tgb& gb) {
    if (!(gb.lcd.LCDC & 0x80)) return std::nullopt;
    int32_t left = unitsperline - gb.frameposition() % unitsperline;
    switch (gb.lcd.STAT & 3) {
        case 2: left -= 188; break;
        case 3: left -= 102 - gb.lcd.spriteduration; break;
        case 0:
            if (left > 220) left = 0;
            break;
        default: break;
    }
    return left;
}

std::array<std::string, 8> registerlines(const tgb& gb, uint16_t currentpc, bool lower) {
    const cpustate& c = gb.cpu;
    auto h = [lower](uint32_t v, int digits) {
        const std::string s = hexdigits(v, digits);
        return lower ? yub::lower(s) : s;
    };
    const uint8_t f = uint8_t(c.fz << 7 | c.fn << 6 | c.fh << 5 | c.fc << 4);
    const auto left = unitsleftinmode(gb);
    std::array<std::string, 8> lines;
    lines[0] = "af= " + h(uint32_t(c.A << 8 | f), 4) + "  lcdc=" + h(gb.lcd.LCDC & 0xFF, 2);
    lines[1] = "bc= " + h(uint32_t(c.B << 8 | c.C), 4) + "  stat=" + h(gb.lcd.STAT & 0xFF, 2);
    lines[2] = "de= " + h(uint32_t(c.D << 8 | c.E), 4) + "  ly=  " + h(gb.lcd.LY, 2);
    lines[3] = "hl= " + h(c.HL, 4) + "  cnt= " + (left ? std::to_string(*left) : "-");
    lines[4] = "sp= " + h(c.SP, 4) + "  ie=  " + h(gb.irq.IE, 2);
    lines[5] = "pc= " + h(currentpc, 4) + "  if=  " + h(gb.irq.IF | 0xE0u, 2);
    lines[6] = std::string("ime=") + (c.IME ? "1" : ".") + "     spd= " + (gb.speed.doublespeed ? "1" : "0");
    lines[7] = std::string("ima=") + (c.IMA ? "1" : ".");
    if (const auto* cart = dynamic_cast<const tcartmbcbase*>(gb.cart()))
        lines[7] += "     rom= " + h(cart->rombank, 1);
    return lines;
}

} // namespace yub
