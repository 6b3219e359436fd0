// The monochrome console's OAM bug: a 16-bit increment of a value in 0xFE00-0xFEFF while the LCD
// scans OAM (mode 2) corrupts the row being scanned (blargg oam_bug).
#include "machinefixture.h"
#include <algorithm>
#include <gtest/gtest.h>

using yubtest::machine;

namespace {

struct tbugcase {
    const char* name;
    int systemmode; // 0 monochrome hardware, 1 colour hardware
    uint8_t line;   // the line at whose start INC DE runs
    bool corrupts;
};

// Waits for LY = line, then LD DE,0xFE00; INC DE within the line's first M-cycles.
void runinc(machine& m, uint8_t line) {
    m.place(0x100, {0xF0, 0x44, 0xFE, line, 0x20, 0xFA, // wait for LY = line
                    0x11, 0x00, 0xFE, 0x13,             // LD DE,0xFE00; INC DE
                    0x18, 0xFE});
    for (unsigned i = 0; i < 160; ++i) m.gb.oam()[i] = uint8_t(i);
    m.gb.runframe();
    m.gb.runframe();
}

TEST(OamBug, IncrementInsideOamDuringTheScanCorruptsOneRow) {
    const tbugcase cases[] = {
        {"mode 2 of line 1", 0, 1, true},
        {"VBlank", 0, 146, false},
        {"colour hardware", 1, 1, false},
    };
    for (const tbugcase& c : cases) {
        SCOPED_TRACE(c.name);
        yub::tcoresettings s;
        s.SystemMode = c.systemmode;
        machine m({0x18, 0xFE}, 0x00, s);
        runinc(m, c.line);
        const uint8_t* o = m.gb.oam();
        int changed = -1, count = 0;
        for (int r = 0; r < 20; ++r)
            for (int i = 0; i < 8; ++i)
                if (o[r * 8 + i] != r * 8 + i) {
                    if (changed != r) ++count;
                    changed = r;
                }
        if (!c.corrupts) {
            EXPECT_EQ(count, 0);
            continue;
        }
        ASSERT_EQ(count, 1) << "one row";
        ASSERT_GE(changed, 1) << "never the first row";
        const int r = changed;
        for (int i = 2; i < 8; ++i) EXPECT_EQ(o[r * 8 + i], (r - 1) * 8 + i) << "copied from the row before";
        // First word ((a ^ c) & (b ^ c)) ^ c: a its own first word, b and c the first and third of the
        // row before.
        const unsigned a = unsigned(r * 8 | (r * 8 + 1) << 8),
                       b = unsigned((r - 1) * 8 | ((r - 1) * 8 + 1) << 8),
                       cw = unsigned(((r - 1) * 8 + 4) | ((r - 1) * 8 + 5) << 8);
        const unsigned expected = ((a ^ cw) & (b ^ cw)) ^ cw;
        EXPECT_EQ(o[r * 8], uint8_t(expected));
        EXPECT_EQ(o[r * 8 + 1], uint8_t(expected >> 8));
    }
}

} // namespace

// A push with SP inside OAM corrupts three rows in three M-cycles: the decrement, the high byte's
// write (with the second decrement), the low byte's write. Each copies from the row before as that
// row stands after the previous corruption, so the order shows (blargg oam_bug 8-instr_effect).
TEST(OamBug, PushCorruptsThreeRowsInOrder) {
    struct tpushcase {
        const char* name;
        std::initializer_list<uint8_t> op;
    };
    const tpushcase cases[] = {
        {"PUSH BC", {0xC5, 0x18, 0xFE}},
        {"CALL", {0xCD, 0x40, 0x01}},
    };
    for (const tpushcase& c : cases) {
        SCOPED_TRACE(c.name);
        machine m;
        m.place(0x100, {0xF0, 0x44, 0xFE, 0x01, 0x20, 0xFA, // wait for LY = 1
                        0x31, 0x40, 0xFE});                 // LD SP,0xFE40
        m.place(0x109, c.op);
        m.place(0x140, {0x18, 0xFE});
        uint8_t before[160];
        for (unsigned i = 0; i < 160; ++i) before[i] = m.gb.oam()[i] = uint8_t(i * 7 + 3);
        m.gb.runframe();
        m.gb.runframe();
        const uint8_t* o = m.gb.oam();
        int first = -1;
        for (int i = 0; i < 160 && first < 0; ++i)
            if (o[i] != before[i]) first = i / 8;
        ASSERT_GE(first, 1) << "a row after the first is corrupted";
        ASSERT_LE(first, 17);
        // Three write corruptions in order, from the row before each as it then stands.
        uint8_t want[160];
        std::copy(before, before + 160, want);
        auto word = [&](int r, int i) {
            return unsigned(want[r * 8 + i * 2] | want[r * 8 + i * 2 + 1] << 8);
        };
        for (int r = first; r < first + 3; ++r) {
            const unsigned a = word(r, 0), b = word(r - 1, 0), cw = word(r - 1, 2);
            const unsigned w0 = ((a ^ cw) & (b ^ cw)) ^ cw;
            want[r * 8] = uint8_t(w0), want[r * 8 + 1] = uint8_t(w0 >> 8);
            for (int i = 2; i < 8; ++i) want[r * 8 + i] = want[(r - 1) * 8 + i];
        }
        for (int i = 0; i < 160; ++i) EXPECT_EQ(o[i], want[i]) << "OAM byte " << i;
    }
}
