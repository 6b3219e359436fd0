#include "cart/mbcbase.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace yub {

namespace {
constexpr uint32_t rombanksize = 0x4000;
constexpr uint32_t rambanksize = 0x2000;

uint32_t roundup(uint32_t v, uint32_t unit) { return (v + unit - 1) / unit * unit; }

// The next power of two minus one: the bits a controller's bank register can drive for this many banks.
uint32_t bankmask(uint32_t banks) {
    if (banks <= 1) return 0;
    uint32_t m = banks - 1;
    for (int s = 1; s < 32; s <<= 1) m |= m >> s;
    return m;
}
} // namespace

tcartmbcbase::tcartmbcbase(uint32_t romsize_, uint32_t ramsize_, bool battery_, const tcartsettings* s)
    : romsize(romsize_), ramsize(ramsize_), battery(battery_), settings(s ? s : &defaultcartsettings()),
      rng(std::random_device{}()) {}

tcartmbcbase::~tcartmbcbase() { clearpages(); }

void tcartmbcbase::setrom(tmemblock image) { romimage = std::move(image); }

void tcartmbcbase::setsettings(const tcartsettings* s) { settings = s ? s : &defaultcartsettings(); }

void tcartmbcbase::refreshmap() {
    mapfixed();
    maprom();
    mapram();
}

int tcartmbcbase::getbank(uint16_t address) {
    if (address >= 0x4000 && address < 0x8000) return int(rombank);
    if (address >= 0xA000 && address < 0xC000) return int(rambank);
    return 0;
}

void tcartmbcbase::setbank(uint16_t address, int bank) {
    if (address >= 0x4000 && address < 0x8000)
        setrombank(bank);
    else if (address >= 0xA000 && address < 0xC000)
        setrambank(bank);
}

void tcartmbcbase::mapfixed() {
    if (pages) {
        const bool direct = directrom && romimage.size() >= rombanksize;
        for (int p = 0; p < 4; ++p)
            (*pages)[p] = {direct ? romimage.data() + p * 0x1000 : nullptr, &readromhandler, this};
    }
    // The bank is mapped again; the register keeps what the program wrote (0x28 on an 8-bank ROM
    // maps bank 0 but reads back, and saves, as 0x28).
    const uint32_t reg = romb;
    setrombank(int(rombank));
    romb = reg;
}

bool tcartmbcbase::isstandardwrite(uint16_t address, uint8_t value) {
    return address == 0x2000 && value == 1;
}

std::string tcartmbcbase::getname() const { return "(no_MBC)"; }

void tcartmbcbase::writeram(uint16_t address, uint8_t value) {
    const uint64_t offset = uint64_t(address & 0x1FFF) + uint64_t(rambank) * rambanksize;
    if (ramenabled && offset < ramsize) ramimage.data()[offset] = value;
}

uint8_t tcartmbcbase::readrom(uint16_t address) {
    const uint64_t offset = address < 0x4000 ? address : uint64_t(rombank) * rombanksize + (address & 0x3FFF);
    return offset < romsize && offset < romimage.size() ? romimage.data()[offset] : 0xFF;
}

uint8_t tcartmbcbase::readram(uint16_t address) {
    const uint64_t offset = uint64_t(address & 0x1FFF) + uint64_t(rambank) * rambanksize;
    return ramenabled && offset < ramsize ? ramimage.data()[offset] : 0xFF;
}

bool tcartmbcbase::hasbatterydata() const { return battery && ramsize > 0; }

void tcartmbcbase::init() {
    tcart::init();
    if (!allocated) {
        allocated = true;
        // Bytes past the end of a short image read as an open bus (0xFF), also through direct pages.
        rombufsize = roundup(romsize, rombanksize);
        if (rombufsize != romimage.size()) {
            const size_t had = std::min<size_t>(romimage.size(), romsize);
            romimage.resize(rombufsize, 0xFF);
            std::memset(romimage.data() + had, 0xFF, rombufsize - had);
        }
        rambufsize = roundup(ramsize, rambanksize);
        ramimage = tmemblock(rambufsize);
        std::memset(ramimage.data() + std::min(ramsize, rambufsize), 0xFF,
                    rambufsize - std::min(ramsize, rambufsize));
    }
    rombankmask = bankmask(rombufsize / rombanksize);
    setramenable(false);
    directrom = true;
    directram = true;
    setrombank(1);
    setrambank(0);
    mapfixed();
}

void tcartmbcbase::loadsavextra(const uint8_t*, size_t) {}
size_t tcartmbcbase::getsavextra(std::vector<uint8_t>& bytes) {
    bytes.clear();
    return 0;
}

uint8_t tcartmbcbase::debugreadrom(int bank, uint16_t address) {
    if (bank < 0) bank = address < 0x4000 ? 0 : int(rombank);
    if (directrom) {
        const uint64_t offset = uint64_t(bank) * rombanksize + (address & 0x3FFF);
        return offset < romsize && offset < romimage.size() ? romimage.data()[offset] : 0xFF;
    }
    if (address >= 0x4000 && address < 0x8000 && uint32_t(bank) != rombank) {
        const uint32_t old = romb;
        setrombank(bank);
        const uint8_t v = readrom(address);
        setrombank(int(old));
        return v;
    }
    return readrom(address);
}

uint8_t tcartmbcbase::debugreadram(int bank, uint16_t address, bool force) {
    if (!ramenabled && !force) return readram(address);
    if (bank < 0) bank = int(rambank);
    const uint64_t offset = uint64_t(bank) * rambanksize + (address & 0x1FFF);
    if (offset < ramsize && directram) return ramimage.data()[offset];
    // Handler-only banks (clock registers, camera registers): select them for the moment.
    const bool wasenabled = ramenabled;
    const uint32_t oldbank = rambank;
    const int32_t oldhigh = highrambank;
    if (!ramenabled) {
        ramenabled = true;
        mapram();
    }
    if (uint32_t(bank) != rambank) setrambank(bank);
    const uint8_t v = readram(address);
    if (rambank != oldbank) setrambank(int(oldbank));
    highrambank = oldhigh;
    if (ramenabled != wasenabled) {
        ramenabled = wasenabled;
        mapram();
    }
    return v;
}

void tcartmbcbase::debugwriteram(int bank, uint16_t address, uint8_t value) {
    if (bank < 0) bank = int(rambank);
    const uint64_t offset = uint64_t(bank) * rambanksize + (address & 0x1FFF);
    if (offset < ramsize) {
        ramimage.data()[offset] = value;
        return;
    }
    const bool wasenabled = ramenabled;
    const uint32_t oldbank = rambank;
    const int32_t oldhigh = highrambank;
    if (uint32_t(bank) != rambank) setrambank(bank);
    if (!ramenabled) {
        ramenabled = true;
        mapram();
    }
    writeram(address, value);
    if (rambank != oldbank) setrambank(int(oldbank));
    highrambank = oldhigh;
    if (ramenabled != wasenabled) {
        ramenabled = wasenabled;
        mapram();
    }
}

int tcartmbcbase::maxrambank() const { return ramsize == 0 ? 0 : int((ramsize - 1) / rambanksize); }

void tcartmbcbase::mapram() {
    if (!pages) return;
    const bool direct = ramenabled && directram && (uint64_t(rambank) + 1) * rambanksize <= rambufsize;
    const uint8_t* base = direct ? ramimage.data() + uint64_t(rambank) * rambanksize : nullptr;
    for (int p = 0; p < 2; ++p)
        (*pages)[0xA + p] = {base ? base + p * 0x1000 : nullptr, &readramhandler, this};
}

void tcartmbcbase::maprom() {
    if (!pages) return;
    const bool direct =
        directrom && (uint64_t(rombank) + 1) * rombanksize <= rombufsize && rombufsize <= romimage.size();
    const uint8_t* base = direct ? romimage.data() + uint64_t(rombank) * rombanksize : nullptr;
    for (int p = 0; p < 4; ++p) (*pages)[4 + p] = {base ? base + p * 0x1000 : nullptr, &readromhandler, this};
}

void tcartmbcbase::setrombank(int bank) {
    romb = uint32_t(bank);
    if (bank == 0 && !bank0selectable) bank = 1;
    // The mask comes after the 0-to-1 rule: 0x20 on a 32-bank ROM does select bank 0.
    rombank = uint32_t(bank) & rombankmask;
    maprom();
}

void tcartmbcbase::setrambank(int bank) {
    rambank = uint32_t(bank) & uint32_t(maxrambank());
    if (int32_t(rambank) > highrambank) sethighrambank(int(rambank));
    mapram();
}

// The bank registers and the RAM; "mbc_state" adds what the register chunks leave out, so a loaded
// state maps as the saved one did. "SRAM" holds all of the RAM, also the banks the program has not
// selected yet: they read after a load as they would have, and nothing is left to fill.
void tcartmbcbase::savestatechunks(tchunkwriter& w) {
    w.writeint("ROMB", int32_t(romb), 4);
    if (ramsize > 0) {
        w.writeint("SRMB", int32_t(rambank), 4);
        w.writeint("sramenable", ramenabled, 1);
        w.writechunk("SRAM", ramimage.data(), std::min<size_t>(ramsize, ramimage.size()));
        w.writeint("mbc1mode", mbc1mode, 1);
    }
    writefields(w, "mbc_state", highrambank, ramenabled);
}

bool tcartmbcbase::loadstatechunk(const tloadstate& c) {
    if (c.is("_BEGIN")) {
        loadedramlen = 0;
    } else if (c.is("ROMB")) {
        setrombank(c.readlongint());
    } else if (c.is("SRMB")) {
        setrambank(c.readlongint());
    } else if (c.is("sramenable")) {
        setramenable(c.readblob(1)[0] != 0);
    } else if (c.is("SRAM")) {
        takeram(c.data, c.size);
        loadedramlen = uint32_t(std::min<size_t>(c.size, ramsize));
    } else if (c.is("mbc1mode")) {
        mbc1mode = c.readblob(1)[0] != 0;
    } else if (c.is("mbc_state")) {
        readfields(c, highrambank, ramenabled);
        sethighrambank(highrambank);
    } else if (c.is("_END")) {
        filluninitram(loadedramlen);
        refreshmap();
    } else {
        return false;
    }
    return true;
}

void tcartmbcbase::sethighrambank(int bank) { highrambank = std::clamp(bank, 0, maxrambank()); }

void tcartmbcbase::setramenable(bool enable) {
    if (enable)
        ramenabled = true;
    else if (cfg().EmulateSramD || honourramenable)
        ramenabled = false;
    mapram();
}

void tcartmbcbase::takeram(const uint8_t* bytes, size_t length) {
    const size_t n = std::min<size_t>(length, std::min<size_t>(ramsize, ramimage.size()));
    if (n) std::memcpy(ramimage.data(), bytes, n);
    ramloaded = true;
    sethighrambank(n == 0 ? 0 : int((n - 1) / rambanksize));
}

uint32_t tcartmbcbase::savelength() const {
    if (ramsize != 0x20000) return ramsize;
    const int n = highrambank + 1;
    if (n <= 1) return 0x2000;
    if (n <= 4) return 0x8000;
    return 0x20000;
}

uint8_t parseinitvalue(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end != 0 || text[0] == '-' || text[0] == '+' || text[0] == ' ') return 0;
    return uint8_t(v);
}

void tcartmbcbase::filluninitram(uint32_t start) {
    const uint32_t end = std::min<uint32_t>(ramsize, uint32_t(ramimage.size()));
    if (start >= end) return;
    uint8_t* p = ramimage.data() + start;
    const uint32_t len = end - start;
    switch (cfg().UninitedWRAM) {
        case 1: std::memset(p, parseinitvalue(cfg().WRAMinitvalue), len); break;
        case 2:
            for (uint32_t i = 0; i < len; ++i) p[i] = uint8_t(rng());
            break;
        default:
            // Static RAM powers up in stripes of mostly-set and mostly-clear words, with a few bits
            // flipped at random.
            for (uint32_t i = 0; i + 4 <= len; i += 4) {
                const uint32_t word = i / 4;
                uint32_t v = (((word >> 1) ^ (word >> 6)) & 1) == 0 ? 0xFFFFFFFFu : 0;
                uint32_t r = 0;
                for (int b = 0; b < 32; ++b) {
                    if (b % 4 == 0) r = rng() & 0xFFFFFF;
                    if (((r >> (6 * (b % 4))) & 63) == 0) v ^= 1u << b;
                }
                p[i] = uint8_t(v);
                p[i + 1] = uint8_t(v >> 8);
                p[i + 2] = uint8_t(v >> 16);
                p[i + 3] = uint8_t(v >> 24);
            }
            break;
    }
}

const tcartsettings& defaultcartsettings() {
    static const tcartsettings defaults;
    return defaults;
}

} // namespace yub
