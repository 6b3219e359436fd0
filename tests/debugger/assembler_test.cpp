// The assembler and the reader of typed raw bytes.
#include "debugger/assembler.h"
#include "errorof.h"
#include "listingfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using yubtest::errorof;
using yubtest::listingfixture;

struct asmcase {
    const char* text;
    uint16_t start;
    bytes expected;
};

class assembles : public ::testing::TestWithParam<asmcase> {};

TEST_P(assembles, ToTheseBytes) {
    listingfixture f;
    f.symbols.load("00:0150 Main\n00:0158 Main.loop\n00:FF80 hCount\n01:4000 Far\n", 0x10000);
    const asmcase& c = GetParam();
    EXPECT_EQ(yub::assemble(c.text, c.start, f.listing), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    assembler, assembles,
    ::testing::Values(
        asmcase{"ld a,5", 0xC000, {0x3E, 0x05}}, asmcase{"LD   A, 5", 0xC000, {0x3E, 0x05}},
        asmcase{"ld (hl+),a", 0xC000, {0x22}}, asmcase{"ld a,[hl-]", 0xC000, {0x3A}},
        asmcase{"ld (c),a", 0xC000, {0xE2}}, asmcase{"ld a,(c)", 0xC000, {0xF2}},
        asmcase{"stop", 0xC000, {0x10, 0x00}}, asmcase{"ldh ($ff44),a", 0xC000, {0xE0, 0x44}},
        asmcase{"ldh a,[c]", 0xC000, {0xF2}}, asmcase{"ld a,-1", 0xC000, {0x3E, 0xFF}},
        asmcase{"ld a,-$10", 0xC000, {0x3E, 0xF0}}, asmcase{"ld a,<Far", 0xC000, {0x3E, 0x00}},
        asmcase{"ld a,>Far", 0xC000, {0x3E, 0x40}}, asmcase{"ldh (hCount),a", 0xC000, {0xE0, 0x80}},
        asmcase{"jp main", 0xC000, {0xC3, 0x50, 0x01}}, asmcase{"call 1:4000", 0xC000, {0xCD, 0x00, 0x40}},
        asmcase{"jr .loop", 0x0150, {0x18, 0x06}}, asmcase{"ld hl,main+2", 0xC000, {0x21, 0x52, 0x01}},
        asmcase{"rst $38", 0xC000, {0xFF}}, asmcase{"bit 7,(hl)", 0xC000, {0xCB, 0x7E}},
        asmcase{"jr @1;nop;@1", 0xC000, {0x18, 0x01, 0x00}},
        asmcase{"@back;nop;jr @back", 0xC000, {0x00, 0x18, 0xFD}},
        asmcase{"@a;@abc;jr @abc", 0xC000, {0x18, 0xFE}}, asmcase{"jr $c000", 0xC000, {0x18, 0xFE}},
        asmcase{"jr $10", 0xC000, {0x18, 0x10}}, asmcase{"jr nz,$c000", 0xC000, {0x20, 0xFE}},
        asmcase{"db 1,2,$ff", 0xC000, {0x01, 0x02, 0xFF}},
        asmcase{"db \"Hi;x\"", 0xC000, {'H', 'i', ';', 'x'}},
        asmcase{"dw $1234, main", 0xC000, {0x34, 0x12, 0x50, 0x01}},
        asmcase{".msg 'hi'", 0xC000, {0x52, 0x18, 0x06, 0x64, 0x64, 0x00, 0x00, 0x68, 0x69}},
        asmcase{".msg \"A is %A%\"",
                0xC000,
                {0x52, 0x18, 0x0C, 0x64, 0x64, 0x00, 0x00, 'A', ' ', 'i', 's', ' ', '%', 'A', '%'}},
        asmcase{".msg 1:4000", 0xC000, {0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, 0x00, 0x40, 0x01, 0x00}},
        asmcase{".msg d123", 0xC000, {0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, 0x23, 0xD1, 0x01, 0x00}},
        asmcase{"xor a", 0xC000, {0xAF}}, asmcase{"add a,b", 0xC000, {0x80}}));

TEST(assembler, LabelsAfterDataGetTheAddressBehindIt) {
    listingfixture f;
    // A label after two data bytes sits at start + 2; the jump at start + 2 to it is -2.
    EXPECT_EQ(yub::assemble("db 1,2;@x;jr @x", 0xC000, f.listing), (bytes{1, 2, 0x18, 0xFE}));
    EXPECT_EQ(yub::assemble("db 1,2;jr @x;nop;@x", 0xC000, f.listing), (bytes{1, 2, 0x18, 0x01, 0x00}));
}

struct errorcase {
    const char* text;
    const char* error;
};

class rejects : public ::testing::TestWithParam<errorcase> {};

TEST_P(rejects, WithTheMessage) {
    listingfixture f;
    EXPECT_EQ(errorof([&] { yub::assemble(GetParam().text, 0xC000, f.listing); }), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    assembler, rejects,
    ::testing::Values(
        errorcase{"ld a,$123", "error interpreting operand: $123"},
        errorcase{"ldh ($1234),a", "ff00+nn operand must be in range $ffxx"},
        errorcase{"frobnicate a", "unable to assemble opcode: FROBNICATE A"},
        errorcase{"-", "unable to assemble opcode: -"}, errorcase{"-cb", "unable to assemble opcode: -CB"},
        errorcase{"jp nowhere", "cannot convert operand: NOWHERE"},
        errorcase{"jr $c100", "error interpreting operand: $C100"},
        errorcase{"jr @missing", "undefined label: @MISSING"},
        errorcase{"jp @x", "cannot convert operand: @X"}, errorcase{"db 1,,2", "failed to convert hex data"},
        errorcase{"db \"open", "failed to convert hex data"},
        errorcase{"db 100", "failed to convert hex data"},
        errorcase{"dw 12345", "failed to convert hex data"},
        errorcase{"dw nowhere", "failed to convert hex data"}, errorcase{".msg nowhere", "invalid pointer"}));

TEST(assembler, RelativeJumpsToLabelsAreRangeChecked) {
    listingfixture f;
    std::string far = "jr @far;db ";
    for (int i = 0; i < 130; ++i) far += i ? ",0" : "0";
    far += ";@far";
    EXPECT_EQ(errorof([&] { yub::assemble(far, 0xC000, f.listing); }), "relative jump out of range: @FAR");
    EXPECT_EQ(errorof([&] { yub::assemble(".msg '" + std::string(124, 'x') + "'", 0xC000, f.listing); }),
              "debug message too long");
    EXPECT_EQ(yub::assemble(".msg '" + std::string(123, 'x') + "'", 0xC000, f.listing).size(), 130u);
}

TEST(assembler, AnErrorInAnyStatementRejectsTheWhole) {
    listingfixture f;
    EXPECT_NE(errorof([&] { yub::assemble("bogus;nop;nop", 0xC000, f.listing); }), "");
    EXPECT_NE(errorof([&] { yub::assemble("nop;nop;bogus", 0xC000, f.listing); }), "");
}

TEST(assembler, JumpTargetsWrapAroundTheAddressSpace) {
    listingfixture f;
    EXPECT_EQ(yub::assemble("jr $fff0", 0x0000, f.listing), (bytes{0x18, 0xEE}));
    EXPECT_EQ(yub::assemble("jr $0002", 0xFFF0, f.listing), (bytes{0x18, 0x10}));
}

struct rawcase {
    const char* text;
    bytes expected;
    bool missingquote;
};

class rawbytes : public ::testing::TestWithParam<rawcase> {};

TEST_P(rawbytes, AreReadOrLeftToTheAssembler) {
    const rawcase& c = GetParam();
    const yub::trawbytes r = yub::parsebytes(c.text);
    EXPECT_EQ(r.bytes, c.expected);
    EXPECT_EQ(r.missingendquote, c.missingquote);
}

INSTANTIATE_TEST_SUITE_P(
    assembler, rawbytes,
    ::testing::Values(rawcase{"3e 05", {0x3E, 0x05}, false}, rawcase{"3E05", {0x3E, 0x05}, false},
                      rawcase{" 3e,05\n\r", {0x3E, 0x05}, false}, rawcase{"3e0", {}, false},
                      rawcase{"3 e05", {}, false}, rawcase{"ld a,5", {}, false}, rawcase{"db 3e", {}, false},
                      rawcase{".MSG 3e", {}, false}, rawcase{"01\"hi\"02", {0x01, 'h', 'i', 0x02}, false},
                      rawcase{"\"a\" \"b\"", {'a', 'b'}, false}, rawcase{"ld a,\"x\"", {}, false},
                      rawcase{"\"open", {}, true}, rawcase{"zz", {}, false}));

} // namespace
