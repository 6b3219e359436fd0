// The wait-loop detector: finds short loops in cartridge ROM that only poll memory or LY until an
// interrupt or a new line lets the program go on, so that the CPU can skip whole passes of them
// (the branch hook in the CPU core). What it finds is kept per linear ROM offset (bank x 0x4000 +
// address within the bank, banks 0-3), so each loop is analysed once.
//
// Skipping changes host time only. It is exact because a pass is skipped only when the pass before
// ran with nothing changed since (the machine clears wait-loop seen at every event that can change
// what a loop reads), and because the loops allowed read only memory that nothing but the CPU
// changes between the machine's events: ROM, plain cartridge RAM, work RAM, HRAM, IE, LCDC and LY.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace yub {

class tgb;
class tcartmbcbase;

// What a loop reads of the LCD, so what makes its last pass stale: a new LY value, or any step
// of the LCD (STAT's mode and coincidence bits).
enum : uint8_t { watch_none = 0, watch_ly = 1, watch_stat = 2 };

struct twaitloopresult {
    int32_t jump = -1;  // bus address of the loop's closing branch opcode, -1: none
    int32_t period = 0; // M-cycles of one pass
    uint8_t lcdwatch = watch_none;
};

class twaitloop {
  public:
    explicit twaitloop(tgb& machine);
    // Forgets every analysis and what the CPU holds of it. After a ROM, a state, a cheat patch or a
    // debugger write changed the bytes, and when the cartridge or the setting changed.
    void reset();
    // The loop the CPU is in at pc, if any; analyses unknown code on the sampling rule.
    twaitloopresult check(uint16_t pc, int ly);

    bool enabled = true; // "WaitloopDetect": unknown code is analysed

    // Whether the instruction at pc belongs to the loop whose closing branch is at jump.
    bool inloop(uint16_t pc, int32_t jump) const {
        const int64_t l = linear(pc);
        return l >= 0 && l <= 0xFFFF && loopdistance[std::size_t(l)] < noloop &&
               pc + loopdistance[std::size_t(l)] == jump;
    }

    // For tests and the CPU meter: 255 not analysed, 254 no loop, else the distance to the branch.
    uint8_t distanceat(uint32_t offset) const { return offset < 0x10000 ? loopdistance[offset] : 255; }
    uint8_t infoat(uint32_t offset) const { return offset < 0x10000 ? loopinfo[offset] : 0; }
    int32_t analyses = 0; // analyses run since the last reset
    uint32_t resets = 0;  // resets so far: what was read of a loop's bytes before one is stale

  private:
    static constexpr uint8_t notanalysed = 255, noloop = 254;
    // Linear ROM offset of a bus address in the cartridge's current mapping, -1 when none.
    int64_t linear(uint16_t address) const;
    void analyse(uint16_t pc, int64_t offset, twaitloopresult& r);
    // What a loop may poll and still be idle; notes a read of LY in lcdwatch.
    bool readtest(uint16_t address, uint8_t& lcdwatch) const;
    // Checks the loop's bytes against the image, then stores it.
    void finish(uint16_t target, uint16_t branch, int e, int64_t offset, twaitloopresult& r);
    void store(uint16_t from, uint16_t branch, twaitloopresult& r);
    void marknoloop(int64_t offset);

    tgb& gb;
    tcartmbcbase* cart = nullptr; // null: no cartridge, or one that is not a memory bank controller
    bool cacheable = false;
    int32_t framecount = 0, lastly = 0;
    std::array<uint8_t, 0x10000> loopdistance;
    std::array<uint8_t, 0x10000> loopinfo;
};

} // namespace yub
