/*
 * Adds a clock, reached through 4-bit commands, to the MBC3 banking it inherits. A write to the
 * 0x0000 region picks a mode, which decides whether the RAM area is RAM, takes a command or
 * returns the last response. Commands work on an array of 4-bit cells; the running time is kept
 * apart from them in seconds, minutes and days, and moves between the two only on request. Ticks
 * and the catch-up after loading a battery file both go through advance, which keeps the counters
 * in range. Cells and time are stored in the battery block and in save states.
 */
#include "cart/huc3.h"
#include <algorithm>

namespace yub {

namespace {
constexpr uint8_t moderam = 0x0A, modecommand = 0x0B, moderesponse = 0x0C, modeready = 0x0D,
                  modeinfrared = 0x0E;
// More than any clock could have been off; keeps the arithmetic far from overflow on corrupt files.
constexpr int64_t maxadvance = int64_t(1) << 40;

// Lowest byte first whatever the host's byte order, so a battery file can move between machines.
void putword(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t getword(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

tcarthuc3::tcarthuc3(uint32_t rom, uint32_t ram, bool bat, const tcartsettings* s)
    : tcartmbc3(rom, ram, bat, s) {
    honourramenable = true;
}

// Selecting the clock's registers is as ordinary for this board as enabling its RAM.
bool tcarthuc3::isstandardwrite(uint16_t address_, uint8_t value) {
    if (region(address_) == 0x0000 && value >= modecommand && value <= modeinfrared) return true;
    return tcartmbc3::isstandardwrite(address_, value);
}

std::string tcarthuc3::getname() const { return "HuC3"; }

void tcarthuc3::init() {
    mode = 0;
    tcartmbc3::init();
}

void tcarthuc3::writerom(uint16_t address_, uint8_t value) {
    if (region(address_) == 0x0000) {
        // Only the low four bits count, so 0x1A enables RAM just as 0x0A does. The base class
        // never sees these writes; passing them on would let it apply its own enable rule.
        mode = value & 0x0F;
        setramenable(mode == moderam);
        return;
    }
    tcartmbc3::writerom(address_, value);
}

uint8_t tcarthuc3::readram(uint16_t address_) {
    if (ramenabled) return tcartmbc3::readram(address_);
    switch (mode) {
        case moderesponse: return response;
        case modeinfrared: return 0xC0;
        case modeready: return 0x01; // commands complete at once
        default: return 0x01;        // what the board shows with RAM off
    }
}

void tcarthuc3::writeram(uint16_t address_, uint8_t value) {
    if (ramenabled)
        tcartmbc3::writeram(address_, value);
    else if (mode == modecommand)
        command(value);
    // Writes to the ready flag acknowledge a command; commands are complete already.
}

// The high four bits are the command and the low four its argument. The response repeats the
// command beside a 4-bit result: 0x62 answers 0x61, and 0x10 on a cell holding 7 answers 0x17.
void tcarthuc3::command(uint8_t value) {
    const uint8_t arg = value & 0x0F;
    uint8_t result = arg;
    switch (value >> 4) {
        case 0x1: result = cells[address++]; break;
        case 0x3: cells[address++] = arg; break;
        // The cell address is set in two halves, in either order: 0x45 and 0x52 together give
        // 0x25. Commands 0x1 and 0x3 then step it on by one, so a run of cells needs it set only
        // once.
        case 0x4: address = uint8_t((address & 0xF0) | arg); break;
        case 0x5: address = uint8_t((address & 0x0F) | arg << 4); break;
        case 0x6:
            if (arg == 0) {
                // Cells 0 to 2 take the minutes and 3 to 5 the days, lowest digit first. Minute
                // 754 is 0x2F2, stored as 2, 15, 2. This is a snapshot: the cells stay as they are
                // while the clock runs on.
                for (int i = 0; i < 3; ++i) {
                    cells[size_t(i)] = uint8_t((minutes >> (4 * i)) & 0x0F);
                    cells[size_t(3 + i)] = uint8_t((days >> (4 * i)) & 0x0F);
                }
            } else if (arg == 1) {
                uint32_t m = 0, d = 0;
                for (int i = 0; i < 3; ++i) {
                    m |= uint32_t(cells[size_t(i)]) << (4 * i);
                    d |= uint32_t(cells[size_t(3 + i)]) << (4 * i);
                }
                // A minute count past the end of a day carries into the days, as counting would.
                days = (d + m / minutesperday) & daymask;
                minutes = m % minutesperday;
                // The cells carry no seconds, so setting the clock starts a fresh minute.
                seconds = 0;
            } else if (arg == 2) {
                result = 1;
            }
            break;
        default: break;
    }
    response = uint8_t((value & 0xF0) | (result & 0x0F));
}

// Carries seconds into minutes and minutes into days, which wrap at daymask. From zero, 3725
// seconds give minute 62, second 5. A negative n counts as 0, so a system clock set back never
// turns this one back.
void tcarthuc3::advance(int64_t n) {
    n = std::clamp<int64_t>(n, 0, maxadvance);
    const int64_t total = int64_t(seconds) + n;
    seconds = uint32_t(total % 60);
    const int64_t m = int64_t(minutes) + total / 60;
    minutes = uint32_t(m % minutesperday);
    days = uint32_t((int64_t(days) + m / minutesperday) & daymask);
}

void tcarthuc3::tick() { advance(1); }

// The battery alone decides, because the clock needs saving even on a board without RAM.
bool tcarthuc3::hasbatterydata() const { return battery; }

size_t tcarthuc3::getsavextra(std::vector<uint8_t>& bytes) {
    bytes.clear();
    putword(bytes, seconds);
    putword(bytes, minutes);
    putword(bytes, days);
    const uint64_t now = uint64_t(clocksrc->unixseconds());
    putword(bytes, uint32_t(now));
    putword(bytes, uint32_t(now >> 32));
    // Two cells share a byte, the even-numbered one in the low half; loadsavextra unpacks them the
    // same way from offset 20, after the five words.
    for (size_t i = 0; i < cells.size(); i += 2)
        bytes.push_back(uint8_t((cells[i] & 0x0F) | cells[i + 1] << 4));
    return bytes.size();
}

void tcarthuc3::loadsavextra(const uint8_t* bytes, size_t length) {
    if (length != clockblocksize) return;
    const uint32_t s = getword(bytes), m = getword(bytes + 4), d = getword(bytes + 8);
    // All checks come before the first assignment, so a rejected block leaves the clock and cells
    // untouched.
    if (s >= 60 || m >= minutesperday || d > daymask) return; // not a block this cartridge wrote
    seconds = s, minutes = m, days = d;
    for (size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = bytes[20 + i / 2] & 0x0F;
        cells[i + 1] = bytes[20 + i / 2] >> 4;
    }
    const int64_t written = int64_t(uint64_t(getword(bytes + 12)) | uint64_t(getword(bytes + 16)) << 32);
    // The time written comes from the file: a damaged one may lie any distance in the past.
    int64_t elapsed;
    // The subtraction can overflow either way: a negative written time means a huge gap and gets
    // the largest advance, a positive one lies in the future and gets none.
    if (__builtin_sub_overflow(clocksrc->unixseconds(), written, &elapsed))
        elapsed = written < 0 ? maxadvance : 0;
    advance(elapsed);
}

void tcarthuc3::takebatteryfrom(const tcartmbcbase& old) {
    tcartmbc3::takebatteryfrom(old);
    // Another kind of cartridge has no such clock to hand over, so this one then keeps its own.
    // Mode, address and response are not battery-backed and stay behind.
    if (const auto* h = dynamic_cast<const tcarthuc3*>(&old)) {
        seconds = h->seconds, minutes = h->minutes, days = h->days;
        cells = h->cells;
    }
}

void tcarthuc3::savestatechunks(tchunkwriter& w) {
    writefields(w, "huc3_clock", mode, address, response, cells, seconds, minutes, days);
    tcartmbc3::savestatechunks(w);
}

bool tcarthuc3::loadstatechunk(const tloadstate& c) {
    if (!c.is("huc3_clock")) return tcartmbc3::loadstatechunk(c);
    // The fields must be listed in the order savestatechunks writes them. The values are then
    // forced into range, because advance and the packing in getsavextra rely on it.
    readfields(c, mode, address, response, cells, seconds, minutes, days);
    mode &= 0x0F;
    for (uint8_t& cell : cells) cell &= 0x0F;
    seconds %= 60;
    minutes %= minutesperday;
    days &= daymask;
    return true;
}

} // namespace yub
