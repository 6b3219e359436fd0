// The older fixed-layout state file (read only): the registers, memory and cartridge RAM at fixed
// offsets, applied over the machine's load defaults and rebuilt by resync as a state without the
// device records is.
#include "state/legacystate.h"
#include "cart/mbcbase.h"
#include "cart/romheader.h"
#include "core/gb.h"
#include "sound/gbsound.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace yub {

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The file read front to back; running off its end is an error before anything is applied.
struct treader {
    const std::vector<uint8_t>& f;
    size_t pos;
    const uint8_t* take(size_t n) {
        if (f.size() - std::min(pos, f.size()) < n)
            throw tstateerror("reached end of file reading an old state");
        const uint8_t* p = f.data() + pos;
        pos += n;
        return p;
    }
};

} // namespace

bool islegacystate(const std::vector<uint8_t>& image) {
    return image.size() >= 4 && image[0] != 0 && image[1] == 0 && image[2] == 0 && image[3] == 0;
}

namespace {

struct tlegacysgbfield {
    const char* name;
    size_t size, padding;
};
constexpr tlegacysgbfield legacysgbfields[] = {
    {"sgb_xfer_startbit", 1, 0}, {"sgb_xfer_busy", 1, 2},     {"sgb_xfer_offset", 4, 0},
    {"sgb_xfer_data", 16, 0},    {"sgb_joypad_max", 4, 0},    {"sgb_joypad_current", 4, 0},
    {"sgb_joypad_done", 4, 0},   {"sgb_screen_frozen", 4, 0}, {"sgb_chardata", 8192, 0},
    {"sgb_pct_map", 2048, 0},    {"sgb_pal", 256, 0},         {"sgb_rampal", 4096, 0},
    {"sgb_trn_status", 4, 0},    {"sgb_trn_select", 4, 0},    {"sgb_chr_trn_select", 4, 0},
    {"sgb_hasborder", 1, 0},     {"sgb_atf", 4050, 0},        {"sgb_attr", 90, 0},
    {"sgb_mltreq_done", 1, 2}};
constexpr size_t legacysgbsize = [] {
    size_t n = 0;
    for (const auto& f : legacysgbfields) n += f.size + f.padding;
    return n;
}();
static_assert(legacysgbsize == 18788);

} // namespace

tloadresult loadlegacystate(const std::vector<uint8_t>& image, tgb& gb, const std::string& loadedrom,
                            bool ignoreromname, int mode) {
    tloadresult r;
    if (image.size() < 320) throw tstateerror("reached end of file reading an old state");
    const size_t length = image[0];
    const std::string name(reinterpret_cast<const char*>(image.data() + 4), length);
    if (upper(name) != upper(loadedrom) && !ignoreromname && (mode == 0 || mode == 3)) {
        r.result = 2;
        r.text = name;
        return r;
    }
    const bool colour = image[274] & 1;
    auto* mbc = dynamic_cast<tcartmbcbase*>(gb.cart());
    size_t ramlength = 0;
    if (mbc && mbc->ramsize) {
        const int64_t n = ramsizebytes(mbc->romsize > 0x149 ? mbc->rom()[0x149] : 0);
        ramlength = n > 0 ? size_t(n) : 0;
    }
    // Every part is located before anything is applied.
    treader in{image, 320};
    const uint8_t* io = in.take(colour ? 128 : 80);
    const uint8_t* oam = in.take(160);
    const uint8_t* cpal = colour ? in.take(128) : nullptr;
    const uint8_t* vram = in.take(colour ? 16384 : 8192);
    const uint8_t* hram = in.take(127);
    const uint8_t ie = *in.take(1);
    const uint8_t* wram = in.take(colour ? 32768 : 8192);
    const uint8_t* ram = in.take(ramlength);
    // The Super Game Boy's fields end to end, as its chunks hold them, with two bytes of padding
    // after the transfer's busy flag and after the multiplayer flag.
    const bool sgb = (image[274] >> 1) & 1;
    const uint8_t* sgbblock = sgb ? in.take(legacysgbsize) : nullptr;
    auto word = [&](size_t at) { return uint16_t(image[at] | image[at + 1] << 8); };

    gb.beginload();
    gb.model.gbcmode = colour;
    if (colour) gb.model.gbchw = 1;
    gb.model.sgbmode = (image[274] >> 1) & 1;
    gb.speed.doublespeed = colour && image[275];
    auto pair = [&](uint8_t& hi, uint8_t& lo, size_t at) { hi = image[at + 1], lo = image[at]; };
    pair(gb.cpu.A, gb.cpu.F, 256);
    pair(gb.cpu.B, gb.cpu.C, 258);
    pair(gb.cpu.D, gb.cpu.E, 260);
    gb.cpu.HL = word(262);
    gb.cpu.SP = word(264);
    gb.cpu.PC = word(266);
    gb.cpu.clkopc = 0;
    gb.cpu.IME = gb.cpu.IMA = image[268] != 0;
    gb.cpu.HALT = image[269] != 0;
    // The HALT bug is a monochrome console's.
    gb.cpu.haltbugswitch = !colour;

    // The registers in the I/O copy, by their address's low byte.
    const std::pair<uint8_t, uint8_t*> registers[] = {
        {0x00, &gb.joypad.P1},  {0x01, &gb.serial.SB}, {0x02, &gb.serial.SC}, {0x04, &gb.timer.DIV},
        {0x05, &gb.timer.TIMA}, {0x06, &gb.timer.TMA}, {0x07, &gb.timer.TAC}, {0x0F, &gb.irq.IF},
        {0x42, &gb.lcd.SCY},    {0x43, &gb.lcd.SCX},   {0x47, &gb.lcd.BGP},   {0x48, &gb.lcd.OBP0},
        {0x49, &gb.lcd.OBP1},   {0x4A, &gb.lcd.WY},    {0x4B, &gb.lcd.WX}};
    for (const auto& [at, field] : registers) *field = io[at];
    gb.irq.IE = ie;
    gb.lcd.LCDC = io[0x40];
    gb.lcd.STAT = io[0x41];
    gb.lcd.LY = std::min<uint8_t>(io[0x44], 153);
    gb.lcd.LYC = io[0x45];
    if (colour) {
        gb.speed.key1prepare = io[0x4D] & 1;
        gb.banks.VBK = io[0x4F] & 1;
        gb.dma.hdmasrc = uint16_t(io[0x51] | io[0x52] << 8);
        gb.dma.hdmadst = uint16_t(io[0x53] | io[0x54] << 8);
        for (const auto& [at, field] : {std::pair<uint8_t, uint8_t*>{0x55, &gb.dma.HDMA5},
                                        {0x56, &gb.serial.RP},
                                        {0x68, &gb.lcd.BCPS},
                                        {0x6A, &gb.lcd.OCPS}})
            *field = io[at];
        gb.banks.SVBK = io[0x70] & 7;
        gb.banks.wrambank = gb.banks.SVBK ? gb.banks.SVBK : 1;
        std::memcpy(gb.palram.data(), cpal, 128);
    }
    gb.timer.divbase = 0; // the divider starts again
    std::memcpy(gb.oam(), oam, 160);
    std::memcpy(gb.vram(), vram, colour ? 16384 : 8192);
    std::memcpy(gb.hram(), hram, 127);
    std::memcpy(gb.wram(), wram, colour ? 32768 : 8192);
    if (mbc) {
        mbc->setrombank(word(270));
        mbc->setramenable(true);
        mbc->setrambank(word(272));
        if (mbc->ramsize) std::memcpy(mbc->ram(), ram, std::min<size_t>(ramlength, mbc->ramsize));
    }
    gb.finishload();
    if (sgbblock) {
        size_t at = 0;
        for (const auto& [name, size, padding] : legacysgbfields) {
            gb.sgb->loadstatechunk(tloadstate(tchunk{name, sgbblock + at, size}));
            at += size + padding;
        }
        gb.sgb->finishload(!colour);
    }
    // The sound registers through the ordinary write path, highest first: wave RAM, then the power
    // switch before the channels.
    gb.sound->reset();
    for (int a = 0xFF3F; a >= 0xFF10; --a) gb.writemem(uint16_t(a), io[a - 0xFF00]);
    return r;
}

} // namespace yub
