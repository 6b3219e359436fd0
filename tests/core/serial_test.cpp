// The serial port's internal clock: how long a transfer takes from the SC write to the end, as the
// write moves across the divider's phase. Each program resets DIV, waits n NOPs, starts a transfer,
// waits m NOPs and reads SC into B; the shortest m that reads the transfer finished gives its length.
#include "machinefixture.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using yubtest::machine;

namespace {

struct clockcase {
    const char* name;
    uint8_t cgbflag;
    uint8_t sc;    // the value that starts the transfer
    int bitcycles; // M-cycles per bit
};

// True when SC reads the transfer finished m NOPs after a start written n NOPs after the DIV reset.
bool finished(const clockcase& c, int n, int m) {
    machine mc({}, c.cgbflag);
    // SB := 0x55; DIV := 0; n NOPs; SC := start; m NOPs; LDH A,(0x02); LD B,A; JR -2
    std::vector<uint8_t> code = {0x3E, 0x55, 0xE0, 0x01, 0xE0, 0x04};
    code.insert(code.end(), size_t(n), 0x00);
    code.insert(code.end(), {0x3E, c.sc, 0xE0, 0x02});
    code.insert(code.end(), size_t(m), 0x00);
    code.insert(code.end(), {0xF0, 0x02, 0x47, 0x18, 0xFE});
    for (size_t i = 0; i < code.size(); ++i) mc.cart->rom[0x100 + i] = code[i];
    mc.gb.runframe();
    mc.gb.runframe();
    return !(mc.gb.cpu.B & 0x80);
}

// The transfer's length in M-cycles (plus a constant) for a write n NOPs after the DIV reset.
int length(const clockcase& c, int n) {
    int lo = 0, hi = 8 * c.bitcycles + 8; // finished(hi) must hold
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (finished(c, n, mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The clock shifts a bit every second edge of a divider bit that toggles twice per bit period, counted
// from the first edge after the write's own M-cycle: over one edge period of write positions the
// length takes every value of that period once, and never goes below it (an edge at or before the
// write counted would make one transfer half a bit shorter). gbc-hw-tests sio_irq_delay shows both
// clocks on the consoles.
TEST(Serial, TransferLengthFollowsTheDividerPhase) {
    const clockcase cases[] = {
        {"monochrome, 8192 Hz", 0x00, 0x81, 128},
        {"colour, 8192 Hz", 0x80, 0x81, 128},
        {"colour, 262144 Hz", 0x80, 0x83, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int edge = c.bitcycles / 2;
        std::vector<int> lengths;
        // Two edge periods of write positions.
        for (int n = 0; n < 2 * edge; ++n) lengths.push_back(length(c, n) + n);
        // The end moves only in whole edge periods, as the write crosses an edge.
        for (size_t i = 1; i < lengths.size(); ++i) {
            const int step = lengths[i] - lengths[i - 1];
            EXPECT_TRUE(step == 0 || step == edge) << "write at " << i << " moves the end by " << step;
        }
        // And the time from the write to the end spans exactly one edge period.
        std::vector<int> spans;
        for (size_t i = 0; i < lengths.size(); ++i) spans.push_back(lengths[i] - int(i));
        const auto [lo, hi] = std::minmax_element(spans.begin(), spans.end());
        EXPECT_EQ(*hi - *lo, edge - 1);
        // The read of SC lies m + 3 M-cycles after the write.
        EXPECT_GT(*lo + 3, 15 * edge) << "a transfer takes more than fifteen edges after its write";
        EXPECT_LE(*hi + 3, 16 * edge + 1);
    }
}

} // namespace

namespace {

// The serial interrupt ends a HALT one M-cycle later than it interrupts running code, as the timer's
// does. The first transfer's interrupt either wakes a HALT or breaks into a run of NOPs; its handler
// starts a second transfer, which ends sixteen edges after the first (the write lies within the edge
// period that follows it), and enables interrupts over a run of NOPs. Where that run is broken tells
// when the handler started: one NOP earlier after the HALT (gbc-hw-tests
// serial_int_handle_timing_dmg_mode and _gbc_mode, on both consoles).
TEST(Serial, InterruptLeavesHaltOneMCycleLater) {
    auto sledposition = [](bool halt, uint8_t cgbflag) {
        machine m({}, cgbflag);
        // DI; LD SP,0xDFF0; XOR A; LD (0xC000),A; LDH (0x0F),A; LD A,8; LDH (0xFF),A; LD A,0x81;
        // LDH (0x02),A; EI; then HALT or NOPs
        std::vector<uint8_t> main = {0xF3, 0x31, 0xF0, 0xDF, 0xAF, 0xEA, 0x00, 0xC0, 0xE0, 0x0F,
                                     0x3E, 0x08, 0xE0, 0xFF, 0x3E, 0x81, 0xE0, 0x02, 0xFB};
        if (halt) main.push_back(0x76);
        main.insert(main.end(), halt ? 1 : 1200, 0x00);
        main.insert(main.end(), {0x18, 0xFE});
        for (size_t i = 0; i < main.size(); ++i) m.cart->rom[0x100 + i] = main[i];
        m.place(0x58, {0xC3, 0x00, 0x10}); // JP 0x1000
        // LD A,(0xC000); OR A; JR Z,+3; POP HL; JR -2 (the second time); INC A; LD (0xC000),A;
        // LD A,0x81; LDH (0x02),A; EI; NOPs; JR -2
        std::vector<uint8_t> handler = {0xFA, 0x00, 0xC0, 0xB7, 0x28, 0x03, 0xE1, 0x18, 0xFE,
                                        0x3C, 0xEA, 0x00, 0xC0, 0x3E, 0x81, 0xE0, 0x02, 0xFB};
        const size_t sled = handler.size();
        handler.insert(handler.end(), 1200, 0x00);
        handler.insert(handler.end(), {0x18, 0xFE});
        for (size_t i = 0; i < handler.size(); ++i) m.cart->rom[0x1000 + i] = handler[i];
        for (int f = 0; f < 3; ++f) m.gb.runframe();
        EXPECT_EQ(m.gb.cpu.PC, 0x1007) << "the second interrupt came";
        return int(m.gb.cpu.HL) - int(0x1000 + sled);
    };
    for (uint8_t cgbflag : {0x00, 0x80}) {
        SCOPED_TRACE(cgbflag ? "colour" : "monochrome");
        EXPECT_EQ(sledposition(true, cgbflag), sledposition(false, cgbflag) - 1);
    }
}

} // namespace
