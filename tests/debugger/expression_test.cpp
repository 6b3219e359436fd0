// Expressions, debug message expansion, address texts, access ranges and breakpoint conditions.
#include "debugger/condition.h"
#include "debugger/expression.h"
#include "errorof.h"
#include "fakeview.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using yubtest::errorof;

struct expressions : ::testing::Test {
    yubtest::fakeview view;
    yub::tsymboltable symbols;
    yub::tevalcontext c{view, &symbols};

    void SetUp() override {
        view.regs.A = 0x05, view.regs.F = 0x80, view.regs.B = 0x12, view.regs.C = 0x34;
        view.regs.H = 0xC0, view.regs.L = 0xFF, view.regs.SP = 0xDFF0, view.regs.PC = 0x0150;
        view.mem[0xFF44] = 0x90;
        view.mem[0xC0FF] = 0x41;
        symbols.load("00:0150 Main\n01:4000 Far\n00:C000 wBuffer\n", 0x10000);
    }
    std::string eval(const std::string& t) { return yub::evaluate(t, c); }
};

TEST_F(expressions, ValuesOfNamesNumbersAndOperators) {
    const struct {
        const char* text;
        const char* value;
    } cases[] = {
        {"(FF44)", "$90"},
        {"(ff44)+1", "$91"},
        {"HL+1", "$C100"},
        {"FF00+AF", "$FFAF"},
        {"$ff00+bc", "$FFBC"},
        {"a", "$05"},
        {"A=5", "1"},
        {"A=6", "0"},
        {"A>=5", "1"},
        {"A<=4", "0"},
        {"A!=5", "0"},
        {"A>4", "1"},
        {"A<$10", "1"},
        {"(HL)", "$41"},
        {"(HL)+1", "$42"},
        {"bc", "$1234"},
        {"AF", "$0580"},
        {"PC", "$0150"},
        {"SP", "$DFF0"},
        {"zero", "$1"},
        {"CY", "$0"},
        {"$1f&$0f", "$F"},
        {"10", "$10"},
        {"hello", "hello"},
        {"abc=ABC", "1"},
        {"x<y", "1"},
        {"ROMBANK", "$01"},
        {"WRAMBANK", "$1"},
        {"((C0FF)+$C0BE)", "$41"},
        {"$FFFFFFFF+1", "$100000000"},
        {"ALLREGS", "af=0580 bc=1234 de=0000 hl=C0FF sp=DFF0 pc=0150"},
    };
    for (const auto& k : cases) EXPECT_EQ(eval(k.text), k.value) << k.text;
}

TEST_F(expressions, ClocksAndTheUserZeroPoint) {
    view.clk = 0x12345;
    EXPECT_EQ(eval("TOTALCLKS"), "$00012345");
    EXPECT_EQ(eval("ZEROCLKS"), "");
    view.clk = 0x12400;
    EXPECT_EQ(eval("LASTCLKS"), "$000000BB");
    EXPECT_EQ(eval("CLKS2VBLANK"), "$FFFF");
    view.tovblank = 0x123;
    EXPECT_EQ(eval("CLKS2VBLANK"), "$0123");
    view.cartridge = false;
    EXPECT_EQ(eval("ROMBANK"), "$1");
    EXPECT_EQ(eval("SRAMBANK"), "$0");
}

TEST_F(expressions, MalformedTextIsAnErrorWithItsReason) {
    EXPECT_EQ(errorof([&] { eval(""); }), "empty");
    EXPECT_EQ(errorof([&] { eval("  "); }), "empty");
    EXPECT_EQ(errorof([&] { eval("(FF44"); }), "no closing bracket");
    EXPECT_EQ(errorof([&] { eval("($10000)"); }), "address out of range");
    EXPECT_EQ(errorof([&] { eval("(hello)"); }), "address out of range");
    EXPECT_EQ(errorof([&] { eval("$xyz"); }), "invalid number: $xyz");
    EXPECT_EQ(errorof([&] { eval("hello+1"); }), "not a number: hello");
    EXPECT_EQ(errorof([&] { eval("$FFFFFFFFFFFFFFFF+1"); }), "sum too large");
    EXPECT_EQ(errorof([&] { eval(std::string(5000, '(') + "1" + std::string(5000, ')')); }),
              "expression too complex");
    std::string sum = "1";
    for (int i = 0; i < 5000; ++i) sum += "+1";
    EXPECT_EQ(errorof([&] { eval(sum); }), "expression too complex");
}

TEST_F(expressions, LongTextIsNotCut) {
    // Text after the parentheses and on the right of a comparison counts whole, at any length.
    const std::string pad(150, ' ');
    EXPECT_EQ(eval("(FF44)" + pad + "+1"), "$91");
    EXPECT_EQ(eval("A=" + pad + "5"), "1");
}

TEST_F(expressions, ReadingMemoryDoesNotGoThroughTheBus) {
    // The fake counts reads; an expression reads each byte it names once and nothing else.
    view.reads = 0;
    eval("(FF44)");
    EXPECT_EQ(view.reads, 1);
}

TEST_F(expressions, MessagesExpandTheirExpressions) {
    view.regs.A = 0x3C;
    EXPECT_EQ(yub::expandmessage("A is %A%", c), "A is 3C");
    EXPECT_EQ(yub::expandmessage("%ZERO%set;clear;", c), "set");
    view.regs.F = 0;
    EXPECT_EQ(yub::expandmessage("Z %ZERO%set;clear; done", c), "Z clear done");
    EXPECT_EQ(yub::expandmessage("%hello%yes;no;", c), "%hello%");
    EXPECT_EQ(yub::expandmessage("100% sure", c), "100% sure");
    EXPECT_EQ(yub::expandmessage("%A%;%B%", c), "3C;12");
    EXPECT_EQ(yub::expandmessage("bad %(FF44%", c), "bad <error: no closing bracket>");
}

TEST_F(expressions, AddressTexts) {
    view.regs.D = 0x89, view.regs.E = 0xAB;
    const struct {
        const char* text;
        int bank, address;
    } cases[] = {
        {"rom:4123", 1, 0x4123},
        {"rom:123", 0, 0x0123},
        {"ROM:C000", 3, 0x4000},
        {"sram:2010", 1, 0xA010},
        {"wram:1000", 1, 0xD000},
        {"wram:0fff", 0, 0xCFFF},
        {"vram:2000", 1, 0x8000},
        {"1f:4000", 0x1F, 0x4000},
        {"2:main", 2, 0x0150},
        {"main+4", 0, 0x0154},
        {"4+main", 0, 0x0154},
        {"hl+1", -1, 0xC100},
        {"de", -1, 0x89AB},
        {"pc", -1, 0x0150},
        {"c000", -1, 0xC000},
        {"150", -1, 0x0150},
        {"$10", -1, 0x0010},
        {"10", -1, -1},
        {"FAR", 1, 0x4000},
        {"wbuffer", 0, 0xC000},
        {"$10000", -1, -1},
        {"nowhere", -1, -1},
        {"", -1, -1},
        {"rom:zz", -1, -1},
        {"c000+10", -1, -1},
        {"main+fff0", -1, -1},
        {"10000:4000", -1, -1},
        {"rom:ffffffffff", -1, -1},
    };
    for (const auto& k : cases) {
        const yub::taddress a = yub::parseaddress(k.text, c);
        EXPECT_EQ(a.address, k.address) << k.text;
        if (k.address >= 0) {
            EXPECT_EQ(a.bank, k.bank) << k.text;
        }
    }
}

TEST_F(expressions, AccessRangesReadAndShowBack) {
    const struct {
        const char* text;
        const char* shown; // empty: invalid
    } cases[] = {
        {"c000", "C000"},
        {"c000-c0ff", "C000-C0FF"},
        {"1:4000-4fff", "1:4000-4FFF"},
        {"1-3:4000", "1-3:4000"},
        {"1:4000-2:4fff", "1-2:4000-4FFF"},
        {"main", "0:0150"},
        {"2:", "2:0000-FFFF"},
        {"", "0000-FFFF"},
        {"c0ff-c000", ""},
        {"3-1:4000", ""},
        {"4000-2:4fff", ""},
        {"1:4000-0:5000", ""},
        {"zz", ""},
        {"10000:0", ""},
    };
    for (const auto& k : cases) {
        const auto r = yub::parseaccessrange(k.text, c);
        if (*k.shown)
            EXPECT_TRUE(r && yub::accessrangetext(*r) == k.shown) << k.text;
        else
            EXPECT_FALSE(r) << k.text;
    }
    EXPECT_EQ(yub::parseaccessvalue(""), -1);
    EXPECT_EQ(yub::parseaccessvalue("3f"), 0x3F);
    EXPECT_EQ(yub::parseaccessvalue("$3F"), 0x3F);
    EXPECT_FALSE(yub::parseaccessvalue("100"));
    EXPECT_FALSE(yub::parseaccessvalue("x"));
}

// --- conditions ----------------------------------------------------------------------------------

TEST(conditions, ParseIntoOperandsAndComparison) {
    const struct {
        const char* text;
        const char* shown; // empty: invalid
        int compare;
    } cases[] = {
        {"A<=$10", "A<=$0010", yub::compare_le},
        {"A==$10", "A=$0010", yub::compare_eq},
        {"A!<10", "A>=$0010", yub::compare_ge},
        {"A<>10", "A!=$0010", yub::compare_ne},
        {"hl", "HL", yub::compare_eq},
        {"(c000)", "($C000)", yub::compare_eq},
        {"(hl)>80", "(HL)>$0080", yub::compare_gt},
        {" zero = 1 ", "ZERO=$0001", yub::compare_eq},
        {"ROMBANK=5", "ROMBANK=$0005", yub::compare_eq},
        {"(CLKS2VBLANK)<10", "(CLKS2VBLANK)<$0010", yub::compare_lt},
        {"a!=b", "A!=B", yub::compare_ne},
        {"$FFFFFFFF>sp", "$FFFFFFFF>SP", yub::compare_gt},
        {"(A)", "", 0},
        {"5=ROMBANK", "", 0},
        {"A=", "", 0},
        {"=5", "", 0},
        {"($10000)", "", 0},
        {"10000", "", 0},
        {"A=xyz", "", 0},
        {"(c000", "", 0},
    };
    for (const auto& k : cases) {
        yub::tbreakpoint bp;
        const bool ok = yub::parsecondition(k.text, bp);
        EXPECT_EQ(ok, *k.shown != 0) << k.text;
        if (!ok) continue;
        EXPECT_EQ(yub::conditiontext(bp), k.shown) << k.text;
        EXPECT_EQ(bp.compare, k.compare) << k.text;
    }
    yub::tbreakpoint bp;
    ASSERT_TRUE(yub::parsecondition("hl", bp));
    EXPECT_EQ(bp.kinda, yub::operand_reg16);
    EXPECT_EQ(bp.kindb, yub::operand_changed);
}

TEST(conditions, HitWhenTheyBecomeTrueAndWhenValuesChange) {
    yubtest::fakeview view;
    const yub::tevalcontext c{view, nullptr};
    yub::tbreakpoint equal;
    ASSERT_TRUE(yub::parsecondition("A=$10", equal));
    view.regs.A = 0x10;
    EXPECT_TRUE(yub::conditionhit(equal, c));
    EXPECT_FALSE(yub::conditionhit(equal, c)); // still true: no new hit
    view.regs.A = 0x11;
    EXPECT_FALSE(yub::conditionhit(equal, c));
    view.regs.A = 0x10;
    EXPECT_TRUE(yub::conditionhit(equal, c));

    yub::tbreakpoint changed;
    ASSERT_TRUE(yub::parsecondition("(C000)", changed));
    view.mem[0xC000] = 7;
    EXPECT_TRUE(yub::conditionhit(changed, c));
    EXPECT_FALSE(yub::conditionhit(changed, c));
    view.mem[0xC000] = 8;
    EXPECT_TRUE(yub::conditionhit(changed, c));

    yub::tbreakpoint special;
    ASSERT_TRUE(yub::parsecondition("WRAMBANK>=3", special));
    view.wram = 2;
    EXPECT_FALSE(yub::conditionhit(special, c));
    view.wram = 4;
    EXPECT_TRUE(yub::conditionhit(special, c));

    yub::tbreakpoint indirect;
    ASSERT_TRUE(yub::parsecondition("(HL)=$42", indirect));
    view.regs.H = 0xD0, view.regs.L = 0x00, view.mem[0xD000] = 0x42;
    EXPECT_TRUE(yub::conditionhit(indirect, c));

    yub::tbreakpoint flags;
    ASSERT_TRUE(yub::parsecondition("CARRY=1", flags));
    view.regs.F = 0x10;
    EXPECT_TRUE(yub::conditionhit(flags, c));
}

} // namespace

// Symbols in expressions, conditions and ranges; a name spelled in hexadecimal letters is the
// symbol, the prefixed and suffixed spellings are numbers, and the reading taken is said once.
TEST(symbolexpressions, NamesWinOverBareNumbersAndSaySo) {
    yubtest::fakeview view;
    view.mem[0xC01F] = 0x05;
    view.mem[0xFADE] = 0x77;
    yub::tsymboltable symbols;
    symbols.load("00:C01F frame_lo\n00:C020 scores\n00:C028 shadow_map\n00:0200 fade\n00:0210 add\n", 0x8000);
    yub::tnotices notices;
    const yub::tevalcontext c{view, &symbols, &notices};
    EXPECT_EQ(yub::evaluate("frame_lo", c), "$C01F");
    EXPECT_EQ(yub::evaluate("(frame_lo)", c), "$05");
    EXPECT_EQ(yub::evaluate("(frame_lo)+1", c), "$6");
    EXPECT_EQ(yub::evaluate("(frame_lo)=5", c), "1");
    EXPECT_EQ(yub::expandmessage("lo=%(frame_lo)%", c), "lo=05");
    EXPECT_EQ(yub::evaluate("$fade", c), "$FADE");
    EXPECT_EQ(yub::evaluate("0xFADE", c), "$FADE");
    EXPECT_EQ(yub::evaluate("(0xfade)", c), "$77");
    EXPECT_TRUE(notices.take().empty()) << "no name was taken for a number";
    EXPECT_EQ(yub::evaluate("fade", c), "$0200");
    EXPECT_EQ(yub::evaluate("FADE", c), "$0200");
    const auto said = notices.take();
    ASSERT_EQ(said.size(), 1u) << "said once, not at every use";
    EXPECT_EQ(said[0], "\"fade\" is the symbol at 00:0200, not the number; write $FADE for the number");
    // Registers keep their names.
    EXPECT_EQ(yub::evaluate("a", c), "$00");

    const struct {
        const char* text;
        int bank, address;
    } addresses[] = {
        {"fade", 0, 0x0200},    {"$fade", -1, 0xFADE},   {"0xfade", -1, 0xFADE}, {"fadeh", -1, 0xFADE},
        {"add", 0, 0x0210},     {"add+2", 0, 0x0212},    {"fade+10", 0, 0x0210}, {"scores+7", 0, 0xC027},
        {"00:c01f", 0, 0xC01F}, {"frame_lo", 0, 0xC01F}, {"c01f", -1, 0xC01F},
    };
    for (const auto& a : addresses) {
        const yub::taddress r = yub::parseaddress(a.text, c);
        EXPECT_EQ(r.bank, a.bank) << a.text;
        EXPECT_EQ(r.address, a.address) << a.text;
    }
    const struct {
        const char *text, *shown;
    } ranges[] = {
        {"scores-shadow_map", "0:C020-C028"},
        {"scores-scores+7", "0:C020-C027"},
        {"frame_lo", "0:C01F"},
        {"c000-frame_lo", "0:C000-C01F"},
        {"0-ff", "0000-00FF"},
        {"shadow_map-scores", ""},
    };
    for (const auto& r : ranges) {
        const auto got = yub::parseaccessrange(r.text, c);
        if (*r.shown)
            EXPECT_TRUE(got && yub::accessrangetext(*got) == r.shown)
                << r.text << " " << (got ? yub::accessrangetext(*got) : "none");
        else
            EXPECT_FALSE(got) << r.text;
    }
    yub::tbreakpoint bp;
    ASSERT_TRUE(yub::parsecondition("(frame_lo)=5", bp, &symbols));
    EXPECT_EQ(bp.kinda, yub::operand_byteat);
    EXPECT_EQ(bp.operanda, 0xC01F);
    EXPECT_EQ(yub::conditiontext(bp, &symbols), "(frame_lo)=$0005");
    EXPECT_TRUE(yub::conditionhit(bp, c));
    EXPECT_FALSE(yub::parsecondition("(frame_lo)=5", bp)) << "without symbols the name means nothing";
}
