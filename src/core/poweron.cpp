// Power-on and reset: the state the boot ROM leaves when it jumps to the cartridge at 0x0100, or the
// boot ROM itself mapped so that the real start-up code runs.
#include "cart/cart.h"
#include "cart/romheader.h"
#include "core/gb.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <cstring>
#include <fstream>
#include <iterator>

namespace yub {

// Power-on RAM contents modelled on real chips: blocks of 0x00/0xFF with bits flipped at random.
void tgb::patternfill(uint8_t* area, int n, int first, int p1, int p0, int d) {
    uint32_t r = 0;
    int left = 0;
    for (int e = 0; e < n; ++e) {
        const int block = d < 3 ? 0 : (e >> (d - 3)) & 1;
        uint8_t v = uint8_t(block ? first - 1 : -first);
        const int p = block ? p1 : p0;
        for (int bit = 0; bit < 8; ++bit) {
            if (left == 0) r = random(1u << 24), left = 4;
            if (int(r & 63) < p) v ^= uint8_t(1 << bit);
            r >>= 6, --left;
        }
        area[e] = v;
    }
}

void tgb::parityfill(uint8_t* area, int n, bool invert, int p, uint32_t mask) {
    uint32_t r = 0;
    int left = 0;
    for (int a = 0; a < (n & ~3); ++a) {
        uint8_t v = 0;
        for (int b = 0; b < 8; ++b) {
            int bit = __builtin_parity((uint32_t(a) * 8 + uint32_t(b)) & mask) ^ int(invert);
            if (left == 0) r = random(1u << 24), left = 4;
            if (int(r & 63) < p) bit ^= 1;
            r >>= 6, --left;
            v |= uint8_t(bit << b);
        }
        area[a] = v;
    }
}

void tgb::cgbwramfill(uint8_t* area, int n) {
    for (int k = 0; k + 4096 <= n; k += 4096) {
        patternfill(area + k, 2048, 1, 1, 1, 6);
        patternfill(area + k + 2048, 2048, 0, 5, 0, 6);
    }
    for (int i = n / 1638 + 1; i > 0; --i) area[random(uint32_t(n))] ^= uint8_t(1 << random(8));
}

bool tgb::loadbootrom(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const auto size = f.tellg();
    if (size != 256 && size != 2048 && size != 2304) return false;
    if ((size == 256) == bool(model.gbcmode)) return false;
    f.seekg(0);
    std::vector<uint8_t> data(size_t(size), 0);
    if (!f.read(reinterpret_cast<char*>(data.data()), size)) return false;
    if (size == 2304) {
        // 0x000-0x0FF and 0x200-0x8FF; the gap is where the cartridge header shows.
        std::memmove(data.data() + 0x100, data.data() + 0x200, 0x700);
        data.resize(2048);
    }
    mapbootrom(true);
    std::memcpy(bootrom.data(), data.data(), std::min<size_t>(data.size(), bootrom.size()));
    return true;
}

void tgb::logotiles() {
    uint8_t* v = vram();
    if (!model.gbchw) {
        for (int i = 0; i < 12; ++i) {
            v[0x1904 + i] = uint8_t(i + 1);
            v[0x1924 + i] = uint8_t(i + 13);
        }
        v[0x1910] = 25;
    }
    static constexpr uint8_t mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (int i = 0; i < 8; ++i) v[0x190 + 2 * i] = mark[i];
    for (int i = 0; i < 96; ++i) {
        const uint8_t byte = cart_->readrom(uint16_t(0x104 + i / 2));
        const unsigned nib = (i & 1) ? byte & 15 : byte >> 4;
        uint8_t wide = 0;
        for (int b = 0; b < 4; ++b)
            if (nib & (1u << b)) wide |= uint8_t(3 << (2 * b));
        v[16 + 4 * i] = wide;
        v[18 + 4 * i] = wide;
    }
}

void tgb::gbcleftovers() {
    uint8_t* bank2 = wram() + 0x2000;
    std::memset(bank2, 0, 0x1000);
    bank2[0x008] = 0x1C;
    bank2[0x00B] = 0x03;
    for (int a = 0x840; a < 0x880; ++a) bank2[a] = (a & 1) ? 0x7F : 0xFF;
    // The tables the colour boot ROM leaves at 0xD900 and 0xDA00 stay zero apart from the first
    // palette, which programs sometimes read back.
    static constexpr uint16_t firstpal[4] = {0x7FFF, 0x01DF, 0x0112, 0x0000};
    for (int i = 0; i < 4; ++i) {
        bank2[0xA00 + 2 * i] = uint8_t(firstpal[i]);
        bank2[0xA01 + 2 * i] = uint8_t(firstpal[i] >> 8);
    }
}

void tgb::fillram() {
    const int mode = settings.UninitedWRAM;
    if (mode == 1) {
        const uint8_t v = uint8_t(std::strtoul(settings.WRAMinitvalue.c_str(), nullptr, 16));
        std::memset(wram(), v, 0x8000);
        std::memset(hram(), v, 127);
        if (!model.gbchw) std::memset(oam(), v, 160);
    } else if (mode == 2) {
        for (int i = 0; i < 0x8000; ++i) wram()[i] = uint8_t(random(256));
        for (int i = 0; i < 127; ++i) hram()[i] = uint8_t(random(256));
        if (!model.gbchw)
            for (int i = 0; i < 160; ++i) oam()[i] = uint8_t(random(256));
    } else if (model.gbchw) {
        cgbwramfill(wram(), 0x8000);
        patternfill(hram(), 127, 0, 16, 16, 3);
        patternfill(feaarea(), 4, 0, 6, 6, 4);
    } else {
        parityfill(wram(), 0x2000, false, 21, 0x2844);
        std::memset(wram() + 0x2000, 0, 0x6000);
        parityfill(hram(), 127, false, 21, 8);
        // OAM starts empty: the hardware-verified timing tests write only the objects they use and
        // measure mode 3 on lines that a leftover object would lengthen (gbmicrotest
        // ppu_sprite0_scx1_b to _scx7_b, sprite_0_b, sprite_1_b).
        std::memset(oam(), 0, 160);
    }
}

// The model flags from the setting and the cartridge header, and the colour boot ROM when one is
// to run: it starts every program in colour mode.
void tgb::choosemodel() {
    if (joypad.movieactive) seedrandom(1);
    cart_->pages = &pages;
    banks.SVBK = 0, banks.wrambank = 1, banks.wrambankptr = wram() + 0x1000;
    banks.VBK = 0, banks.vrambankptr = vram();
    cart_->init();
    model.gbcmode = model.sgbmode = 0;
    banks.bootromsize = 0;
    mappages();
    const uint8_t cgbflag = readmem(0x143);
    const tsystemmode m = choosesystemmode(settings.SystemMode, cgbflag, readmem(0x146), readmem(0x14B));
    speed.STOP = 0;
    dma.oamdmaleft = 0, dma.oamdmaend = 0;
    model.gbcboot = 0;
    model.gbcmode = m.gbcmode;
    model.sgbmode = m.sgbmode;
    sgb->keepstate = false;
    if (m.initialborder) {
        // A colour program with an SGB border: first as an SGB program until the border has
        // arrived, then powered on again in colour with the border kept and the packets ignored.
        model.sgbmode = 1;
        if (sgb->restartarmed) {
            sgb->restartarmed = sgb->restartdue = false;
            sgb->leavecapture();
            sgb->keepstate = true;
            model.gbcmode = 1;
        } else {
            sgb->restartarmed = true;
            model.gbcmode = 0;
        }
    } else {
        sgb->restartarmed = sgb->restartdue = false;
    }
    banks.gbcbootrunning = false;
    if (settings.BootromEnabled && !settings.CgbBootRom.empty() &&
        (settings.SystemMode == 1 || model.gbcmode)) {
        const uint8_t old = model.gbcmode;
        model.gbcmode = 1;
        if (loadbootrom(settings.CgbBootRom)) {
            model.gbcboot = 1;
            banks.gbcbootrunning = true;
        } else {
            model.gbcmode = old;
        }
        mapbootrom(false);
    }
    model.gbchw = model.gbcmode || settings.SystemMode == 1;
    model.sgbhw = !model.gbchw && (model.sgbmode || settings.SystemMode == 2);
    draw->init();
}

// The CPU registers as the boot ROM leaves them.
void tgb::bootregisters() {
    uint16_t af, bc, de, hl;
    if (model.gbchw && model.gbcmode)
        af = 0x1180, bc = 0x0000, de = 0xFF56, hl = 0x000D;
    else if (model.gbchw)
        af = 0x1180, bc = 0x0000, de = 0x0008, hl = 0x007C;
    else if (model.sgbhw)
        // The Super Game Boy's boot program ends with F clear and C and HL from its header transfer
        // (mooneye boot_regs-sgb).
        af = 0x0100, bc = 0x0014, de = 0x0000, hl = 0xC060;
    else
        af = 0x01B0, bc = 0x0013, de = 0x00D8, hl = 0x014D;
    if (model.gbchw && settings.DetectGBA) bc = uint16_t((bc & 0xFF) | 0x0100);
    if (model.gbchw && !model.gbcmode) {
        const uint8_t lic = cart_->readrom(0x14B);
        if ((lic == 0x33 && cart_->readrom(0x144) == '0' && cart_->readrom(0x145) == '1') || lic == 0x01) {
            uint8_t sum = 0;
            for (uint16_t a = 0x134; a <= 0x142; ++a) sum = uint8_t(sum + cart_->readrom(a));
            bc = uint16_t((bc & 0xFF) | sum << 8);
        }
    }
    if (!model.gbchw && settings.DetectGBP) af = uint16_t(0xFF00 | (af & 0xFF));
    cpu.A = uint8_t(af >> 8), cpu.F = uint8_t(af);
    cpu.B = uint8_t(bc >> 8), cpu.C = uint8_t(bc);
    cpu.D = uint8_t(de >> 8), cpu.E = uint8_t(de);
    cpu.HL = hl;
    cpu.SP = 0xFFFE;
    cpu.PC = 0x0100;
    cpu.HALT = cpu.IME = cpu.IMA = cpu.cpuquirk = 0;
    cpu.clkopc = 0;
    cpu.resumecycle = 0;
    cpu.stopcpu = 1;
    cpu.haltbugswitch = settings.EmulateHaltBug;
    unpackflags(cpu);
}

// Speed, memory, joypad, timers, interrupts and the LCD as the boot ROM leaves them.
void tgb::poweronio() {
    speed.doublespeed = 0, speed.key1prepare = 0, speed.unitspercycle = 2;
    irq.ilines = 0;
    std::memset(oam(), 0, 160);
    feaarea()[0] = 0;
    fillram();
    trackinginit = settings.DebugWRAMbreak;
    if (trackinginit) {
        std::fill(wraminited.begin(), wraminited.end(), 0);
        std::fill(hraminited.begin(), hraminited.end(), 0);
        std::fill(oaminited.begin(), oaminited.end(), 0);
    }
    std::memset(vram(), 0, 0x4000);
    joypad.keystate[0] = joypad.keystate[1] = joypad.keystate[2] = joypad.keystate[3] = 0;
    // The SGB's boot program sends the cartridge header to the SNES as packets through P1 and
    // leaves both lines high: a program's first reset pulse is a change the SGB sees (SameSuite's
    // sgb tests start their first packet straight away).
    joypad.P1 = ((model.gbchw && !model.gbcmode) || model.sgbhw) ? 0xFF : 0xCF;
    iomap[0xF74] = model.gbcmode ? io_reg : io_none;

    serial.SB = serial.SC = timer.DIV = timer.TIMA = timer.TMA = timer.TAC = 0;
    lcd.LCDC = 0;
    lcd.STAT = 0x80;
    writelcdc(0x91);
    writestat(0x00);
    irq.IE = 0;
    irq.IF = int_vblank;
    sched.steptime = 0;
    timer.divbase = 0, timer.divcountdown = 0, timer.divinterval = 4096, timer.divsteplen = 4096,
    timer.divvalid = 0;
    timer.savedinterval = 0, timer.savedcountdown = 0, timer.divresetpending = 0, joypad.settletime = 0;
    timer.reloadstate = 0, sched.dispatchmask = 0, sched.framedone = 0, speed.speedpending = 0,
    dma.dmapending = 0, irq.irqextra = 0;

    if (model.gbcmode) {
        lcd.LY = 144;
        setlcdmode(1);
        lcd.vidtime = 150;
        setirqlines(int_vblank, int_vblank);
        dma.DMA = 0;
    } else if (model.gbchw) {
        lcd.LY = 148;
        setlcdmode(1);
        lcd.vidtime = 44;
        setirqlines(int_vblank, int_vblank);
        dma.DMA = 0;
    } else {
        setlcdmode(0);
        lcd.lcdstate = lcd_line153ly0;
        lcd.STAT |= 1;
        irq.ilines |= int_vblank;
        lcd.vidtime = 28;
        lcd.LY = 0;
        dma.DMA = 0xFF;
    }
    lcd.LYC = 0;
    lcd.SCX = lcd.SCY = lcd.WX = lcd.WY = 0;
    lcd.BGP = 0xFC;
}

// Palette RAM and the palette registers; the renderer is told about every palette byte.
void tgb::poweronpalettes() {
    if (model.gbcmode) {
        if (settings.GBCpalPD) {
            for (int i = 0; i < 64; ++i) {
                const int level = (3 - (i & 3)) * 31 / 3;
                const uint16_t c = uint16_t(level * 0x421);
                palram[2 * i] = uint8_t(c), palram[2 * i + 1] = uint8_t(c >> 8);
            }
        } else {
            for (int i = 0; i < 64; ++i) palram[i] = (i & 1) ? 0x7F : 0xFF;
            patternfill(palram.data() + 64, 64, 0, 25, 20, 4);
        }
        lcd.OBP0 = lcd.OBP1 = 0;
        lcd.BCPS = 0xC0, lcd.OCPS = 0xC1;
        dma.hdmasrc = dma.hdmadst = 0xFFFF;
        dma.HDMA5 = 0xFF;
        serial.RP = 0;
    } else if (model.gbchw) {
        lcd.BCPS = 0xC8, lcd.OCPS = 0xD0;
        lcd.OBP0 = lcd.OBP1 = 0;
    } else {
        lcd.OBP0 = lcd.OBP1 = 0xFF;
    }
    for (int i = 0; i < 128; ++i) draw->palwrite(i);
}

// The boot ROM mapped in to run, or what it leaves behind when it is skipped. Returns the divider
// counter at the start.
uint32_t tgb::bootstart() {
    timer.DIV = 0;
    uint32_t divider = 0;
    mapbootrom(false);
    bool bootrunning = false;
    if (model.gbchw) {
        if (banks.gbcbootrunning) {
            mapbootrom(true);
            if (settings.UninitedWRAM == 1)
                std::memset(vram(), int(std::strtoul(settings.WRAMinitvalue.c_str(), nullptr, 16)), 0x4000);
            else if (settings.UninitedWRAM == 2)
                for (int i = 0; i < 0x4000; ++i) vram()[i] = uint8_t(random(256));
            else
                cgbwramfill(vram(), 0x4000);
            if (!settings.GBCpalPD) patternfill(palram.data(), 64, 0, 25, 20, 4);
            bootrunning = true;
        } else {
            if (settings.UninitedWRAM == 0) {
                static constexpr uint8_t cgb[12] = {0x71, 0x02, 0x4D, 0x01, 0xC1, 0xFF,
                                                    0x0D, 0x00, 0xD3, 0x05, 0xF9, 0x00};
                static constexpr uint8_t dmg[12] = {0x71, 0x02, 0x4D, 0x01, 0x00, 0xFF,
                                                    0x0D, 0x00, 0xF5, 0x05, 0xF9, 0x00};
                std::memcpy(hram() + 0x72, model.gbcmode ? cgb : dmg, 12);
                for (int i = 0; i < 0x30; ++i) hram()[i] = cart_->readrom(uint16_t(0x104 + i));
                gbcleftovers();
            }
            if (model.gbcmode)
                timer.DIV = 0x1E, divider = 6524752;
            else
                timer.DIV = 0x26, divider = 6525758;
        }
    } else {
        if (!settings.DmgBootRom.empty() && settings.BootromEnabled && loadbootrom(settings.DmgBootRom)) {
            if (settings.UninitedWRAM == 1)
                std::memset(vram(), int(std::strtoul(settings.WRAMinitvalue.c_str(), nullptr, 16)), 0x2000);
            else if (settings.UninitedWRAM == 2)
                for (int i = 0; i < 0x2000; ++i) vram()[i] = uint8_t(random(256));
            else
                parityfill(vram(), 0x2000, false, 21, 0x2844);
            bootrunning = true;
        } else {
            if (settings.UninitedWRAM == 0) {
                static constexpr uint8_t h[4] = {0x39, 0x01, 0x2E, 0x00};
                std::memcpy(hram() + 0x7A, h, 4);
            }
            // Two M-cycles further on than the boot ROM's own count suggests: mooneye
            // boot_div-dmgABCmgb and gbmicrotest poweron_div_005 see the next DIV step that early.
            timer.DIV = 0xAB, divider = 11720166;
            // The SGB's boot program runs longer: 5706 units more (mooneye boot_div-S).
            if (model.sgbhw) divider += 5706;
        }
    }
    if (bootrunning) {
        cpu.A = cpu.F = cpu.B = cpu.C = cpu.D = cpu.E = 0;
        cpu.HL = cpu.SP = cpu.PC = 0;
        unpackflags(cpu);
        writemem(0xFF26, 0x00);
        writemem(0xFF40, 0x00);
    } else {
        logotiles();
    }
    return divider;
}

void tgb::poweron() {
    choosemodel();
    bootregisters();
    poweronio();
    poweronpalettes();
    sound->reset();
    const uint32_t divider = bootstart();
    for (int b = 0; b < 2; ++b)
        for (int o = 0; o < 0x2000; ++o) draw->vramwrite(b, o);

    timer.divoffset = 0;
    timer.divbase = divider; // resync rebuilds the divider schedule from this value
    lcd.lcdstate = lcd_underived;
    lcd.lcdpos = -1;
    resync();
    serial.serialbits = serial.serialhalf = 0;
    spareregs = {};
    link->resetlink();
    // On the Super Game Boy every game has the console's border, its own commands or not.
    if ((model.sgbmode || model.sgbhw) && !sgb->keepstate) sgb->sgbreset();
}

} // namespace yub
