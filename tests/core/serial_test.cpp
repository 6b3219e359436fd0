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
