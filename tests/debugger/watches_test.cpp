// Watches: what each form of watch text reads and how each format shows it.
#include "debugger/watches.h"
#include "fakeview.h"

#include <gtest/gtest.h>

TEST(watches, EachFormReadsItsValueInEachFormat) {
    yubtest::fakeview view;
    view.regs.H = 0xC0, view.regs.L = 0x20, view.regs.A = 0xFE;
    view.mem[0xC01F] = 0xFB;
    const uint8_t scores[] = {'H', 'i', 0x00, 0x7F, 0x80, 0x05, 0x06, 0x07, 0x08};
    for (int i = 0; i < 9; ++i) view.mem[0xC020 + i] = scores[i];
    yub::tsymboltable symbols;
    symbols.load("00:C01F frame_lo\n00:C020 scores\n00:C028 shadow_map\n", 0x8000);
    const yub::tevalcontext c{view, &symbols};
    const struct {
        const char *text, *value;
    } cases[] = {
        {"frame_lo", "FB"},
        {"frame_lo,d", "251"},
        {"frame_lo,s", "-5"},
        {"c01f", "FB"},
        {"0:c01f", "FB"},
        {"frame_lo:w", "48FB"}, // little-endian: scores[0] is the high byte
        {"frame_lo:w,d", "18683"},
        {"scores[3]", "48 69 00"},
        {"scores[2],a", "\"Hi\""},
        {"scores+3[2],s", "127 -128"},
        {"scores-shadow_map,d", "72 105 0 127 128 5 6 7 8"},
        {"(frame_lo)", "FB"},
        {"(frame_lo)+1,d", "252"},
        {"hl", "C020"}, // the register, not the memory at it
        {"a,s", "-2"},
        {"(hl),a", "H"},
    };
    for (const auto& k : cases) {
        const auto v = yub::twatchlist::value(yub::parsewatch(k.text), c);
        EXPECT_FALSE(v.error) << k.text << ": " << v.text;
        EXPECT_EQ(v.text, k.value) << k.text;
    }
    // Faults are shown in place of a value, not thrown.
    for (const char* bad : {"nosuch[4]", "(", ""}) {
        const auto v = yub::twatchlist::value(yub::parsewatch(bad), c);
        EXPECT_TRUE(v.error) << bad << ": " << v.text;
    }
    // A long range is cut.
    const auto all = yub::twatchlist::value(yub::parsewatch("0-ffff"), c);
    EXPECT_EQ(all.text.size(), yub::twatchlist::maxbytes * 3 - 1 + 4);
    EXPECT_TRUE(all.text.ends_with(" ..."));

    yub::twatchlist list;
    list.add("frame_lo");
    list.add("scores[2],a");
    list.replace(0, "frame_lo,d");
    EXPECT_EQ(list.lines(c), (std::vector<std::string>{"frame_lo,d = 251", "scores[2],a = \"Hi\""}));
    list.remove(0);
    EXPECT_EQ(list.items().size(), 1u);
}
