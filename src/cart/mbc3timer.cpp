#include "cart/mbc3timer.h"
#include "cart/batteryjournal.h"
#include "cart/savefile.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace yub {

namespace fs = std::filesystem;

namespace {
constexpr uint32_t dhday8 = 0x01, dhhalt = 0x40, dhcarry = 0x80;
// More than any clock could have been off; keeps the arithmetic far from overflow on corrupt files.
constexpr int64_t maxadvance = int64_t(1) << 40;
constexpr uint32_t unitspersecond = 2097152;

void putword(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t getword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

const std::array<uint32_t, 5> tcartmbc3timer::registermask = {0x3F, 0x3F, 0x1F, 0xFF, 0xC1};

bool tcartmbc3timer::isstandardwrite(uint16_t address, uint8_t value) {
    switch (region(address)) {
        case 0x6000: return value <= 1;
        // Selecting a clock register is as ordinary for this cartridge as selecting a RAM bank.
        case 0x4000: return (value >= 8 && value <= 12) || tcartmbc3::isstandardwrite(address, value);
        default: return tcartmbc3::isstandardwrite(address, value);
    }
}

std::string tcartmbc3timer::getname() const { return "MBC3-timer"; }

void tcartmbc3timer::writerom(uint16_t address, uint8_t value) {
    if (region(address) != 0x6000) {
        tcartmbc3::writerom(address, value);
        return;
    }
    // Writing 1 freezes the latched copy; writing 0 afterwards takes one snapshot and lets it follow
    // the clock again.
    catchup();
    if (value & 1)
        latch = 1;
    else if (latch) {
        latch = 0;
        latched = regs;
    }
}

void tcartmbc3timer::mapram() {
    if (ramenabled && rambank >= 8 && rambank <= 12) {
        clockmapped = 1;
        if (pages)
            for (int p = 0xA; p < 0xC; ++p) (*pages)[p] = {nullptr, &readramhandler, this};
        return;
    }
    clockmapped = 0;
    tcartmbc3::mapram();
}

uint8_t tcartmbc3timer::readram(uint16_t address) {
    if (clockmapped) {
        if (!latch) catchup();
        return uint8_t(latched[rambank - 8]);
    }
    return tcartmbc3::readram(address);
}

void tcartmbc3timer::writeram(uint16_t address, uint8_t value) {
    if (!clockmapped) {
        tcartmbc3::writeram(address, value);
        return;
    }
    // The counters are only as wide as their registers (rtc3test "Valid bits"). Writing the
    // seconds starts a fresh second (rtc3test "Sub-second writes").
    catchup();
    if (rambank == 8) subsecond = 0;
    regs[rambank - 8] = value & registermask[rambank - 8];
    if (!latch) latched[rambank - 8] = regs[rambank - 8];
}

void tcartmbc3timer::debugwriteram(int bank, uint16_t address, uint8_t value) {
    if (bank >= 8 && bank <= 12) {
        regs[bank - 8] = value;
        latched[bank - 8] = value;
        return;
    }
    tcartmbc3::debugwriteram(bank, address, value);
}

int tcartmbc3timer::maxrambank() const { return 15; }

bool tcartmbc3timer::hasbatterydata() const { return battery; }

void tcartmbc3timer::init() {
    tcartmbc3::init();
    synced = false; // the machine's clock starts again with the machine
}

// The machine calls this once a second; in a machine the clock keeps its own phase instead, so
// here it only catches up (the latched copy follows the clock between the program's reads too).
void tcartmbc3timer::tick() {
    if (clockfn)
        catchup();
    else
        countsecond();
}

void tcartmbc3timer::catchup() {
    if (!clockfn) return;
    const uint32_t now = clockfn(clockobj) & 0x7FFFFFFF;
    const int32_t elapsed = int32_t(((now - lastsync) & 0x7FFFFFFF) << 1) >> 1;
    const bool first = !synced;
    lastsync = now;
    synced = true;
    if (first || elapsed <= 0 || (regs[DH] & dhhalt)) return;
    subsecond += uint32_t(elapsed);
    while (subsecond >= unitspersecond) {
        subsecond -= unitspersecond;
        countsecond();
    }
}

void tcartmbc3timer::countsecond() {
    // Each counter carries into the next only when it reaches its limit; one that a program set past
    // the limit counts on to the width of its register and wraps to 0 without a carry (rtc3test
    // "Invalid value tick", "High minutes", "High hours").
    auto count = [this](int r, uint32_t limit) {
        regs[r] = (regs[r] + 1) & registermask[r];
        if (regs[r] != limit) return false;
        regs[r] = 0;
        return true;
    };
    if (!(regs[DH] & dhhalt)) {
        if (count(S, 60)) {
            if (count(M, 60)) {
                if (count(H, 24)) {
                    if (++regs[DL] > 255) {
                        regs[DL] = 0;
                        if (regs[DH] & dhday8)
                            regs[DH] = (regs[DH] & ~dhday8) | dhcarry;
                        else
                            regs[DH] |= dhday8;
                    }
                }
            }
        }
    }
    if (!latch) latched = regs;
}

void tcartmbc3timer::advance(int64_t n) {
    // A stored time in the future would mean going backwards; the clock stays where it is instead.
    n = std::clamp<int64_t>(n, 0, maxadvance);
    int64_t s = regs[S] + n % 60, m = regs[M] + (n / 60) % 60, h = regs[H] + (n / 3600) % 24;
    int64_t dl = regs[DL] + n / 86400;
    uint32_t dh = regs[DH];
    while (s >= 60) s -= 60, ++m;
    while (m >= 60) m -= 60, ++h;
    while (h > 23) h -= 24, ++dl;
    if (dl >= 256) {
        // Only three day-counter overflows can be told apart (bit 8, then the carry); past that the
        // counter keeps its low bits.
        const int64_t overflows = dl / 256;
        dl %= 256;
        for (int64_t i = 0; i < overflows; ++i) {
            if ((dh & dhday8) && (dh & dhcarry)) break;
            if (dh & dhday8)
                dh = (dh & ~dhday8) | dhcarry;
            else
                dh |= dhday8;
        }
    }
    regs[S] = uint32_t(s);
    regs[M] = uint32_t(m);
    regs[H] = uint32_t(h);
    regs[DL] = uint32_t(dl & 0xFF);
    regs[DH] = dh;
}

size_t tcartmbc3timer::getsavextra(std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (!cfg().RTCVBA) return 0;
    for (uint32_t v : regs) putword(bytes, v);
    for (uint32_t v : latched) putword(bytes, v);
    putword(bytes, uint32_t(clocksrc->unixseconds()));
    putword(bytes, 0);
    return bytes.size();
}

void tcartmbc3timer::loadsavextra(const uint8_t* bytes, size_t length) {
    if (length != 44 && !(length == 48 && getword(bytes + 44) == 0)) return;
    for (int i = 0; i < 5; ++i) {
        const uint32_t v = getword(bytes + 4 * i);
        if (v > 255) return;
        regs[i] = v;
    }
    advance(clocksrc->unixseconds() - int64_t(getword(bytes + 40)));
    for (int i = 0; i < 5; ++i) latched[i] = getword(bytes + 20 + 4 * i) & 0xFF;
    clockfromsav = 1;
}

int tcartmbc3timer::loadsav() {
    clockfromsav = 0;
    rtcunreadable = false;
    const int result = tcartmbc3::loadsav();
    if (!clockfromsav && battery && !savename.empty()) readrtcfile();
    return result;
}

bool tcartmbc3timer::readrtcfile() {
    std::vector<uint8_t> data;
    const fs::path file = withextension(savename, ".rtc");
    replaybatteryjournal(file);
    if (!readwholefile(file, data, 64)) {
        std::error_code ec;
        rtcunreadable = fs::exists(file, ec) || ec;
        return false;
    }
    if (data.size() < 8) return false;
    double start;
    std::memcpy(&start, data.data(), 8);
    if (!(start > 0) || !std::isfinite(start)) {
        regs = {};
        latched = {};
        return true;
    }
    regs = {};
    const double secs = std::round((clocksrc->localdays() - start) * 86400.0);
    advance(secs > double(maxadvance) ? maxadvance : secs < 0 ? 0 : int64_t(secs));
    if (data.size() >= 12 && getword(data.data() + 8) == 1) regs[DH] |= dhhalt;
    latched = regs;
    return true;
}

std::string tcartmbc3timer::writertcfile() {
    if (!cfg().RTCLegacy || !battery || savename.empty()) return {};
    if (rtcunreadable)
        return "The clock file \"" + withextension(savename, ".rtc").string() +
               "\" could not be read when the game was loaded, so it was left as it was.";
    // The start time is the local moment at which a running clock would have read zero.
    double start = clocksrc->localdays();
    if (regs[DH] & dhcarry) start -= 512;
    if (regs[DH] & dhday8) start -= 256;
    start -= double(regs[DL]) + double(regs[H]) / 24 + double(regs[M]) / 1440 + double(regs[S]) / 86400;
    uint8_t out[12];
    std::memcpy(out, &start, 8);
    const uint32_t halted = (regs[DH] & dhhalt) ? 1 : 0;
    for (int i = 0; i < 4; ++i) out[8 + i] = uint8_t(halted >> (8 * i));
    return writebatteryfile(withextension(savename, ".rtc"), out, sizeof out);
}

std::string tcartmbc3timer::savesav() {
    const std::string sav = tcartmbc3::savesav(), rtc = writertcfile();
    return sav.empty() || rtc.empty() ? sav + rtc : sav + "\n" + rtc;
}

void tcartmbc3timer::takebatteryfrom(const tcartmbcbase& old) {
    tcartmbc3::takebatteryfrom(old);
    if (const auto* t = dynamic_cast<const tcartmbc3timer*>(&old)) {
        regs = t->regs;
        latched = t->latched;
        latch = t->latch;
    }
}

// The clock registers as the register chunks hold them (low byte, then a zero byte each), and in
// full with the sub-second counter in "mbc3_clock": a loaded state ticks at the same moments.
void tcartmbc3timer::savestatechunks(tchunkwriter& w) {
    w.writeint("mbc3l", latch, 1);
    uint8_t t[10] = {}, tl[10] = {};
    for (int i = 0; i < 5; ++i) t[2 * i] = uint8_t(regs[size_t(i)]), tl[2 * i] = uint8_t(latched[size_t(i)]);
    w.writechunk("mbc3t", t, 10);
    w.writechunk("mbc3tl", tl, 10);
    writefields(w, "mbc3_clock", regs, latched, clockmapped, subsecond, lastsync, synced);
    tcartmbc3::savestatechunks(w);
}

bool tcartmbc3timer::loadstatechunk(const tloadstate& c) {
    auto pairs = [&](std::array<uint32_t, 5>& r) {
        const uint8_t* p = c.readblob(10);
        for (size_t i = 0; i < 5; ++i) r[i] = p[2 * i];
    };
    if (c.is("mbc3l")) {
        latch = c.readblob(1)[0];
    } else if (c.is("mbc3t")) {
        pairs(regs);
    } else if (c.is("mbc3tl")) {
        pairs(latched);
    } else if (c.is("mbc3_clock")) {
        readfields(c, regs, latched, clockmapped, subsecond, lastsync, synced);
        subsecond = std::min<uint32_t>(subsecond, 0x1FFFFF);
        lastsync &= 0x7FFFFFFF;
    } else {
        return tcartmbc3::loadstatechunk(c);
    }
    for (size_t i = 0; i < 5; ++i) regs[i] &= registermask[i], latched[i] &= registermask[i];
    return true;
}

} // namespace yub
