// The disassembler's tables and the listing: texts in the three syntaxes, the cut of the address
// space into lines, comments, marks and the cursor hint; lengths and cycles against the CPU itself.
#include "cart/romheader.h"
#include "core/cpu.h"
#include "debugger/assembler.h"
#include "debugger/disasmtables.h"
#include "listingfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using yub::tdisasmoptions;
using yub::tsyntax;
using yubtest::listingfixture;

tdisasmoptions syntax(tsyntax s) {
    tdisasmoptions o;
    o.syntax = s;
    return o;
}

TEST(disasmtables, TemplatesFollowTheRegisterGrid) {
    EXPECT_EQ(yub::mnemonic(0, 0x41), "LD B,C");
    EXPECT_EQ(yub::mnemonic(0, 0x77), "LD (HL),A");
    EXPECT_EQ(yub::mnemonic(0, 0x7E), "LD A,(HL)");
    EXPECT_EQ(yub::mnemonic(0, 0x76), "HALT");
    EXPECT_EQ(yub::mnemonic(0, 0x9E), "SBC (HL)");
    EXPECT_EQ(yub::mnemonic(0, 0xBF), "CP A");
    EXPECT_EQ(yub::mnemonic(1, 0x00), "RLC B");
    EXPECT_EQ(yub::mnemonic(1, 0x36), "SWAP (HL)");
    EXPECT_EQ(yub::mnemonic(1, 0xBE), "RES 7,(HL)");
    EXPECT_EQ(yub::mnemonic(1, 0xDF), "SET 3,A");
    EXPECT_EQ(yub::mnemonic(2, 0xBF), "CP A,A");
    EXPECT_EQ(yub::mnemonic(2, 0x00), "");
    int illegal = 0;
    for (int i = 0; i < 256; ++i) illegal += yub::isillegalopcode(uint8_t(i));
    EXPECT_EQ(illegal, 11);
}

TEST(disasmtables, SyntaxComesFromTheFirstThreeLettersOfTheSetting) {
    EXPECT_EQ(yub::syntaxfromsetting("no$gmb"), tsyntax::nocash);
    EXPECT_EQ(yub::syntaxfromsetting("RGBDS"), tsyntax::rgbds);
    EXPECT_EQ(yub::syntaxfromsetting("rgb"), tsyntax::rgbds);
    EXPECT_EQ(yub::syntaxfromsetting("wla-dx"), tsyntax::wladx);
    EXPECT_EQ(yub::syntaxfromsetting("wl"), tsyntax::nocash);
}

TEST(disasmtables, DerivedTablesSplitPrefixOperandAndSuffix) {
    yub::tdisasmoptions upper;
    upper.lowercase = false;
    const yub::tdisasmtables t(upper);
    EXPECT_EQ(t.opprefix[0xEA], "LD   (");
    EXPECT_EQ(t.opsuffix[0xEA], "),A");
    EXPECT_EQ(t.opprefix[0x20], "JR   NZ,");
    EXPECT_EQ(t.opsuffix[0x20], "");
    EXPECT_EQ(t.opprefix[0x00], "NOP  ");
    EXPECT_EQ(t.opprefix[0xD3], "-    ");
    EXPECT_EQ(t.cbtext[0x40], "BIT  0,B");
    EXPECT_EQ(t.branchkind[0xE9], yub::branch_jump);
    EXPECT_EQ(t.branchkind[0xFF], yub::branch_rst);
    EXPECT_EQ(t.branchkind[0xC0], yub::branch_ret);
    EXPECT_EQ(t.branchkind[0xD9], yub::branch_ret);
    EXPECT_EQ(t.branchkind[0xC5], yub::branch_none);
    EXPECT_EQ(t.condmask[0x20], 0x81);
    EXPECT_EQ(t.condmask[0xDC], 0x10);
    EXPECT_EQ(t.condmask[0xC3], 0);
    EXPECT_EQ(t.operandkind[0x10], 2);
    EXPECT_EQ(t.operandkind[0xCB], 2);
    EXPECT_EQ(t.watchlength[0xE0], 1);
    EXPECT_EQ(t.watchlength[0xFA], 2);
    EXPECT_EQ(t.watchlength[0x01], 3);
    EXPECT_TRUE(t.rmwopcodes[0x34] && t.rmwopcodes[0xCB] && !t.rmwopcodes[0x36]);
    EXPECT_TRUE(t.cbrmwopcodes[0x06] && t.cbrmwopcodes[0xFE] && !t.cbrmwopcodes[0x46] &&
                !t.cbrmwopcodes[0x07]);
    EXPECT_EQ(t.hexbyte[0xAB], "AB");
    EXPECT_EQ(t.hexprefix, "");
    yub::tdisasmoptions hexlower;
    hexlower.hexlower = true;
    EXPECT_EQ(yub::tdisasmtables(hexlower).hexbyte[0xAB], "ab");
}

TEST(disasmtables, SearchTextLinesUpWithTheListingColumns) {
    const yub::tdisasmtables t;
    EXPECT_EQ(yub::searchtext("ld a,", t), "ld   a,");
    EXPECT_EQ(yub::searchtext("LD   (hl)", t), "LD   (hl)");
    EXPECT_EQ(yub::searchtext("bit 7,a", t), "bit  7,a");
    EXPECT_EQ(yub::searchtext("call nz", t), "call nz");
    EXPECT_EQ(yub::searchtext("hello world", t), "hello world");
    EXPECT_EQ(yub::searchtext("ld", t), "ld");
    // Found in the listing it searches.
    listingfixture f;
    f.view.place(0xC000, {0x3E, 0x05});
    EXPECT_NE(f.text(0xC000).find(yub::searchtext("ld a,", f.tables)), std::string::npos);
}

// --- line texts ----------------------------------------------------------------------------------

struct bodycase {
    tsyntax syntax;
    std::vector<uint8_t> bytes; // at 0xC000
    const char* body;
    const char* comment;
};

class linebody : public ::testing::TestWithParam<bodycase> {};

TEST_P(linebody, ReadsAsTheSyntaxWritesIt) {
    const bodycase& c = GetParam();
    listingfixture f(syntax(c.syntax));
    uint16_t a = 0xC000;
    for (uint8_t b : c.bytes) f.view.mem[a++] = b;
    EXPECT_EQ(f.body(0xC000), c.body);
    EXPECT_EQ(f.comment(0xC000), c.comment);
}

INSTANTIATE_TEST_SUITE_P(
    disasm, linebody,
    ::testing::Values(bodycase{tsyntax::nocash, {0xEA, 0x00, 0xC0}, "ld   (C000),a", "4"},
                      bodycase{tsyntax::rgbds, {0xEA, 0x00, 0xC0}, "ld   [$C000],a", "4"},
                      bodycase{tsyntax::wladx, {0xEA, 0x00, 0xC0}, "ld   ($C000),a", "4"},
                      bodycase{tsyntax::nocash, {0xE0, 0x44}, "ld   (ff00+44),a", "LY"},
                      bodycase{tsyntax::rgbds, {0xE0, 0x44}, "ldh  [$FF44],a", "LY"},
                      bodycase{tsyntax::wladx, {0xE0, 0x44}, "ldh  ($44),a", "LY"},
                      bodycase{tsyntax::nocash, {0xF0, 0xFF}, "ld   a,(ff00+FF)", "int enable"},
                      bodycase{tsyntax::nocash, {0xFA, 0x0F, 0xFF}, "ld   a,(FF0F)", "int flag"},
                      bodycase{tsyntax::nocash, {0xFF}, "rst  38", "4"},
                      bodycase{tsyntax::rgbds, {0xFF}, "rst  $38", "4"},
                      bodycase{tsyntax::wladx, {0xFF}, "rst  $38", "4"},
                      bodycase{tsyntax::nocash, {0xF8, 0x02}, "ld   hl,sp+02", "3"},
                      bodycase{tsyntax::rgbds, {0xF8, 0x02}, "ld   hl,[sp+$02]", "3"},
                      bodycase{tsyntax::rgbds, {0xE9}, "jp   [hl]", "1"},
                      bodycase{tsyntax::wladx, {0xE2}, "ld   ($ff00+c),a", "2"},
                      bodycase{tsyntax::nocash, {0xD3}, "undefined opcode", "0"},
                      bodycase{tsyntax::nocash, {0x10, 0x00}, "stop", "1"},
                      bodycase{tsyntax::nocash, {0x10, 0x01}, "<corrupted stop>", "1"},
                      bodycase{tsyntax::nocash, {0xCB, 0x7E}, "bit  7,(hl)", "3"},
                      bodycase{tsyntax::nocash, {0x18, 0xFE}, "jr   C000", "3"},
                      bodycase{tsyntax::nocash, {0x38, 0x10}, "jr   c,C012", "2"},
                      bodycase{tsyntax::rgbds, {0x20, 0x80}, "jr   nz,$BF82", "2"}));

TEST(listing, LineBeginsWithRegionBankAddressAndBytes) {
    listingfixture f;
    f.view.place(0x0100, {0xC3, 0x50, 0x01});
    const std::string t = f.text(0x0100);
    EXPECT_EQ(t.substr(0, 36), "ROM0:0100 C3 50 01         jp   0150");
    f.view.rom = 1;
    EXPECT_EQ(f.listing.addresslabel(0x4000), "ROM1:4000");
    f.view.rom = 0x1F;
    EXPECT_EQ(f.listing.addresslabel(0x4000), "RO1F:4000");
    f.view.vram = 0, f.view.wram = 2;
    EXPECT_EQ(f.listing.addresslabel(0x8000), "VRA0:8000");
    EXPECT_EQ(f.listing.addresslabel(0xD000), "WRA2:D000");
    EXPECT_EQ(f.listing.addresslabel(0xC000), "WRA0:C000");
    EXPECT_EQ(f.listing.addresslabel(0xF000), "ECH2:F000");
    EXPECT_EQ(f.listing.addresslabel(0xFE9F), "OAM :FE9F");
    EXPECT_EQ(f.listing.addresslabel(0xFEA0), "----:FEA0");
    EXPECT_EQ(f.listing.addresslabel(0xFF40), "I/O :FF40");
    EXPECT_EQ(f.listing.addresslabel(0xFFFF), "I/O :FFFF");
    EXPECT_EQ(f.listing.addresslabel(0xFF80), "HRAM:FF80");
    f.view.boot = 2048;
    EXPECT_EQ(f.listing.addresslabel(0x0050), "BOOT:0050");
    EXPECT_EQ(f.listing.addresslabel(0x0150), "ROM0:0150");
    EXPECT_EQ(f.listing.addresslabel(0x0850), "BOOT:0850");
    f.view.boot = 256;
    EXPECT_EQ(f.listing.addresslabel(0x0250), "ROM0:0250");
}

TEST(listing, LongLinesShowFourBytesAndAPlus) {
    listingfixture f;
    const std::string t = f.text(0x0104);
    EXPECT_EQ(t.substr(0, 27), "ROM0:0104 00 00 00 00+     ");
    EXPECT_EQ(t.substr(27, 5), "db   ");
}

TEST(listing, AddressSpaceIsCutIntoRegionsAndLines) {
    listingfixture f;
    f.listing.buildlines();
    const auto& l = f.listing;
    const auto lineat = [&](uint16_t a) { return l.line(l.lineof(a)); };
    EXPECT_EQ(lineat(0x0104).kind, yub::line_data);
    EXPECT_EQ(lineat(0x0104).length, 16);
    EXPECT_EQ(lineat(0x0124).length, 16);
    EXPECT_EQ(lineat(0x0134).kind, yub::line_text);
    EXPECT_EQ(lineat(0x0134).length, 15);
    EXPECT_EQ(lineat(0x0147).length, 1);
    EXPECT_EQ(lineat(0x014E).length, 2);
    EXPECT_EQ(lineat(0x0150).kind, yub::line_code);
    EXPECT_EQ(lineat(0x8000).kind, yub::line_data);
    EXPECT_EQ(lineat(0xFF08).address, 0xFF08);
    EXPECT_EQ(lineat(0xFF08).length, 7);
    EXPECT_EQ(lineat(0xFF30).length, 16);
    EXPECT_EQ(lineat(0xFF57).length, 16);
    EXPECT_EQ(lineat(0xFF67).address, 0xFF67);
    EXPECT_EQ(lineat(0xFF71).length, 15);
    EXPECT_EQ(lineat(0xFFFE).kind, yub::line_code);
    EXPECT_EQ(lineat(0xFFFF).kind, yub::line_data);
    // Every address is covered by exactly the line that says so.
    int covered = 0;
    for (int i = 0; i < l.linecount(); ++i) {
        const yub::tline& x = l.line(i);
        for (int k = 0; k < x.length; ++k) EXPECT_EQ(l.lineof(uint16_t(x.address + k)), i);
        covered += x.length;
    }
    EXPECT_EQ(covered, 0x10000);
}

TEST(listing, DecodingRestartsAtVectorsSymbolsAndTheCursorTarget) {
    listingfixture f;
    // A three-byte instruction at 0x003F would swallow the vector at 0x0040.
    f.view.place(0x003F, {0x01, 0x00});
    f.view.place(0x0040, {0xC9});
    f.listing.buildlines();
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x003F)).kind, yub::line_data);
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x0040)).address, 0x0040);

    f.view.place(0x0200, {0x21, 0x34, 0x12}); // ld hl,1234 hides 0x0201
    f.listing.buildlines();
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x0201)).address, 0x0200);
    f.symbols.load("00:0201 inside\n", 0x8000);
    f.listing.buildlines();
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x0201)).address, 0x0201);
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x0200)).kind, yub::line_data);

    f.symbols.clear();
    f.listing.cursortarget = 0x0202, f.listing.targetiscode = true;
    f.listing.buildlines();
    EXPECT_EQ(f.listing.line(f.listing.lineof(0x0202)).address, 0x0202);
}

TEST(listing, DebugMessagesAreLinesOfTheirOwn) {
    listingfixture f;
    f.view.place(0xC000, {0x52, 0x18, 0x06, 0x64, 0x64, 0x00, 0x00, 'h', 'i', 0x00});
    f.listing.buildlines();
    const yub::tline& l = f.listing.line(f.listing.lineof(0xC000));
    EXPECT_EQ(l.kind, yub::line_message);
    EXPECT_EQ(l.length, 9);
    EXPECT_EQ(f.body(0xC000), ".msg 'hi'");
    EXPECT_EQ(f.listing.linecycles(f.listing.lineof(0xC000)), 1);

    // A pointer to text elsewhere, in another bank.
    f.view.place(0xC010, {0x52, 0x18, 0x08, 0x64, 0x64, 0x01, 0x00, 0x00, 0x50, 0x02, 0x00});
    f.view.placebank(2, 0x5000, {'o', 'k', 0});
    EXPECT_EQ(f.body(0xC010), ".msg 02:5000 'ok'");

    f.listing.state.msgdisasm = false;
    EXPECT_EQ(f.body(0xC000), "ld   d,d");
}

TEST(listing, MessageThatRunsPastTheLastAddressIsNoMessageLine) {
    listingfixture f;
    f.view.place(0xFFF0, {0x52, 0x18, 0x7F, 0x64, 0x64, 0x00, 0x00});
    f.listing.buildlines();
    const yub::tline& l = f.listing.line(f.listing.lineof(0xFFF0));
    EXPECT_EQ(l.kind, yub::line_code);
    EXPECT_EQ(l.length, 1);
}

TEST(listing, HeaderLinesCarryTheirMeaning) {
    listingfixture f;
    f.view.mem[0x143] = 0x80;
    f.view.mem[0x146] = 0x03;
    f.view.mem[0x147] = 0x01;
    f.view.mem[0x14A] = 0xE1;
    EXPECT_EQ(f.comment(0x143), "DMG+GBC");
    EXPECT_EQ(f.comment(0x144), "new license");
    EXPECT_EQ(f.comment(0x146), "SGB flag: SGB capable");
    EXPECT_EQ(f.comment(0x147), "cart type: " + yub::carttypetext(1));
    EXPECT_EQ(f.comment(0x14A), "destination code: EMS header abuse value");
    EXPECT_EQ(f.comment(0x14B), "old license: not SGB capable");
    uint8_t x = 0xE7;
    for (int i = 0x134; i <= 0x14C; ++i) x = uint8_t(x - f.view.mem[i]);
    f.view.mem[0x14D] = x;
    EXPECT_EQ(f.comment(0x14D), "header check (OK)");
    f.view.mem[0x14D] = uint8_t(x + 1);
    EXPECT_EQ(f.comment(0x14D), "header check (" + f.tables.hexbyte[x] + ")");
    f.view.sum = 0x1234;
    f.view.place(0x14E, {0x12, 0x34});
    EXPECT_EQ(f.comment(0x14E), "global check (okay)");
    f.view.place(0x14E, {0x12, 0x35});
    EXPECT_EQ(f.comment(0x14E), "global check (1234)");
    f.view.cartridge = false;
    EXPECT_EQ(f.comment(0x14E), "");
    EXPECT_EQ(f.body(0x0134).substr(0, 6), "db   \"");
    EXPECT_EQ(f.comment(0xFF40), "lcd ctrl");
    EXPECT_EQ(f.comment(0x0040).substr(0, 6), "vblank");
}

TEST(listing, ConditionMarkShowsOnlyWhileTheConditionHolds) {
    listingfixture f;
    f.view.place(0xC000, {0x20, 0x05}); // jr nz
    f.view.regs.PC = 0xC000;
    f.view.regs.F = 0x00;
    EXPECT_EQ(f.body(0xC000), "jr   nz,C007 ~");
    f.view.regs.F = 0x80;
    EXPECT_EQ(f.body(0xC000), "jr   nz,C007");
    f.view.regs.F = 0x00;
    f.listing.state.filemode = true;
    EXPECT_EQ(f.text(0xC000).substr(27), "jr   nz,C007");
    f.listing.state.filemode = false;
    f.view.regs.PC = 0xC002;
    EXPECT_EQ(f.body(0xC000), "jr   nz,C007");
}

TEST(listing, CountedClocksSumFromTheTopLine) {
    listingfixture f;
    f.view.place(0xC000, {0x3E, 0x05, 0x34, 0xCB, 0x46}); // ld a,5 (2); inc (hl) (3); bit 0,(hl) (3)
    f.listing.buildlines();
    f.listing.state.topline = f.listing.lineof(0xC000);
    f.listing.state.visiblelines = 10;
    const std::string t = f.listing.linetext(f.listing.lineof(0xC003));
    EXPECT_EQ(t.substr(t.rfind(" ;") + 2), "3  8");
    f.listing.state.countedclocks = false;
    const std::string u = f.listing.linetext(f.listing.lineof(0xC003));
    EXPECT_EQ(u.substr(u.rfind(" ;") + 2), "3");
}

TEST(listing, SourceBreakpointsAreMarked) {
    listingfixture f;
    f.view.place(0xC000, {0x40});
    f.listing.state.srcbreak = true;
    f.listing.buildlines();
    yub::tlineattributes at;
    const std::string t = f.listing.linetext(f.listing.lineof(0xC000), &at);
    EXPECT_EQ(t.substr(27, 24), "-source code breakpoint-");
    EXPECT_TRUE(at.breakpoint);
}

struct hintcase {
    std::vector<uint8_t> bytes; // at 0xC000
    int target;
    bool code;
    const char* status;
};

class cursorhint : public ::testing::TestWithParam<hintcase> {};

TEST_P(cursorhint, PointsAtTheOperandTarget) {
    const hintcase& c = GetParam();
    listingfixture f;
    uint16_t a = 0xC000;
    for (uint8_t b : c.bytes) f.view.mem[a++] = b;
    f.view.regs.SP = 0xD000;
    f.view.place(0xD000, {0x34, 0x12});
    f.view.regs.H = 0xC1, f.view.regs.L = 0x23;
    f.view.mem[0xC123] = 0x99;
    f.view.mem[0xFF44] = 0x90;
    f.listing.state.cursorline = f.lineat(0xC000);
    f.listing.linetext(f.listing.state.cursorline);
    EXPECT_EQ(f.listing.cursortarget, c.target);
    EXPECT_EQ(f.listing.targetiscode, c.code);
    EXPECT_EQ(f.listing.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(disasm, cursorhint,
                         ::testing::Values(hintcase{{0x18, 0xFE}, 0xC000, true, "C000"},
                                           hintcase{{0xCD, 0x50, 0x01}, 0x0150, true, "0150"},
                                           hintcase{{0xFA, 0x44, 0xFF}, 0xFF44, false, "FF44 (FF44)=90"},
                                           hintcase{{0xF0, 0x44}, 0xFF44, false, "FF44 (FF44)=90"},
                                           hintcase{{0xF8, 0xFE}, 0xCFFE, false, "CFFE (CFFE)=00"},
                                           hintcase{{0xEF}, 0x0028, true, "0028"},
                                           hintcase{{0xC9}, 0x1234, true, "1234"},
                                           hintcase{{0x7E}, 0xC123, false, "C123 (C123)=99"},
                                           hintcase{{0x00}, -1, false, ""}));

TEST(listing, SymbolsReplaceAddressesAndLabelLines) {
    listingfixture f;
    f.symbols.load("00:0150 Main\n00:0153 Main.loop\n00:FF80 hCount\n", 0x8000);
    f.view.place(0x0150, {0xC3, 0x53, 0x01, 0x18, 0xFE, 0xE0, 0x80});
    f.listing.state.showsymbols = true;
    EXPECT_EQ(f.text(0x0150).substr(0, 13), "Main: (0150) ");
    EXPECT_EQ(f.body(0x0150), "jp   Main.loop");
    EXPECT_EQ(f.body(0x0155), "ld   (ff00+hCount),a");
    EXPECT_EQ(f.text(0x0157).substr(0, 10), "  00:0157 ");
    f.tables.build([] {
        tdisasmoptions o;
        o.localsymbols = true;
        o.syntax = tsyntax::wladx;
        return o;
    }());
    EXPECT_EQ(f.body(0x0150), "jp   .loop");
    EXPECT_EQ(f.text(0x0153).substr(0, 7), ".loop: ");
    EXPECT_EQ(f.body(0x0155), "ldh  (<hCount),a");
}

// A long label is cut so the instruction column stays where every other line has it; written to
// a file it stays whole.
TEST(listing, LongLabelsKeepTheColumnsInLine) {
    listingfixture f;
    f.symbols.load("00:0150 a_very_long_name_for_a_routine\n00:0153 short\n", 0x8000);
    f.view.place(0x0150, {0xC3, 0x53, 0x01, 0x18, 0xFE});
    f.listing.state.showsymbols = true;
    const std::string longline = f.text(0x0150), shortline = f.text(0x0153);
    EXPECT_EQ(longline.find("jp"), shortline.find("jr")) << longline << "\n" << shortline;
    EXPECT_EQ(longline.substr(0, 27), "a_very_long_name_~: (0150) ");
    f.listing.state.filemode = true;
    EXPECT_EQ(f.text(0x0150).rfind("a_very_long_name_for_a_routine: (0150)", 0), 0u);
}

TEST(listing, GlobalScopeSpansFromTheGlobalLabelToTheNextOne) {
    listingfixture f;
    f.symbols.load("00:0200 First\n00:0210 First.a\n00:0220 Second\n00:0230 .odd\n", 0x8000);
    EXPECT_EQ(f.listing.globalscope(0, 0x0215), "First");
    EXPECT_EQ(f.listing.globalscope(0, 0x0200), "First");
    EXPECT_EQ(f.listing.globalscope(0, 0x021F), "First");
    EXPECT_EQ(f.listing.globalscope(0, 0x0225), "Second");
    EXPECT_EQ(f.listing.globalscope(0, 0x01FF), "");
    // A name that starts with "." is its own global part.
    EXPECT_EQ(f.listing.globalscope(0, 0x0231), ".odd");
    // Answers from the cache agree with fresh searches, and a reload empties it.
    EXPECT_EQ(f.listing.globalscope(0, 0x0212), "First");
    f.symbols.load("00:0200 Other\n", 0x8000);
    EXPECT_EQ(f.listing.globalscope(0, 0x0212), "Other");
}

// --- lengths and cycles against the CPU --------------------------------------------------------

// A flat bus whose instruction fetches go through a handler, so that each fetch is seen with the
// budget left at that moment; everything but the instruction and a NOP after it reads as an illegal
// opcode, which ends the run.
struct fetchbus {
    yub::cpustate s;
    yub::pagetable pages{};
    std::unique_ptr<uint8_t[]> ram{new uint8_t[0x10000]};
    std::vector<std::pair<uint16_t, int32_t>> fetches; // address, budget before the fetch

    fetchbus() {
        for (auto& p : pages) p = {nullptr, &fetch, this};
        s.pages = &pages;
        s.read = [](void* o, uint16_t a) { return static_cast<fetchbus*>(o)->ram[a]; };
        s.write = [](void* o, uint16_t a, uint8_t v) { static_cast<fetchbus*>(o)->ram[a] = v; };
        s.readobj = s.writeobj = this;
    }
    static uint8_t fetch(void* o, uint16_t a) {
        auto* b = static_cast<fetchbus*>(o);
        b->fetches.push_back({a, b->s.budget});
        return b->ram[a];
    }

    struct tresult {
        int length, cycles;
    };
    // Runs one instruction at 0x4000 whose operand bytes are zero, with the flags chosen so that a
    // conditional one is not taken.
    tresult run(std::initializer_list<uint8_t> bytes, uint8_t F) {
        std::fill(ram.get(), ram.get() + 0x10000, 0xD3);
        uint16_t a = 0x4000;
        for (uint8_t b : bytes) ram[a++] = b;
        ram[a] = 0; // a NOP after the instruction
        s.PC = 0x4000, s.SP = 0xC000, s.HL = 0;
        s.F = F;
        yub::unpackflags(s);
        s.HALT = 0, s.clkopc = 0;
        fetches.clear();
        s.budget = 100;
        yub::cpurun(s);
        // An instruction charges its M-cycles after its fetches: the fetches that still see the
        // whole budget are its own bytes, the first that sees less is the next opcode.
        int32_t after = s.budget;
        int length = 0;
        for (const auto& [address, budget] : fetches) {
            if (budget != 100) {
                after = budget;
                break;
            }
            ++length;
        }
        // STOP skips the byte after it without fetching it.
        if (s.PC == 0x4002 && length == 1) length = 2;
        return {length, 100 - after};
    }
};

TEST(disasmtables, LengthsAndCyclesMatchTheCpu) {
    const yub::tdisasmtables t;
    fetchbus bus;
    for (int op = 0; op < 256; ++op) {
        if (yub::isillegalopcode(uint8_t(op)) || op == 0xCB) continue;
        const uint8_t c = t.condmask[op];
        const uint8_t notaken = (c & 1) ? (c & 0xF0) : 0;
        const auto r = bus.run({uint8_t(op), 0, 0}, notaken);
        SCOPED_TRACE(::testing::Message() << "opcode " << std::hex << op);
        EXPECT_EQ(r.length, t.operandkind[op]);
        // The listing shows STOP as the single M-cycle the manuals give; the CPU spends two on it
        // because it also skips the byte that follows.
        EXPECT_EQ(r.cycles, op == 0x10 ? 2 : yub::cycletable[op]);
        if (op == 0x10) {
            EXPECT_EQ(yub::cycletable[op], 1);
        }
    }
    for (int cb = 0; cb < 256; ++cb) {
        const auto r = bus.run({0xCB, uint8_t(cb)}, 0);
        SCOPED_TRACE(::testing::Message() << "cb " << std::hex << cb);
        EXPECT_EQ(r.length, 2);
        EXPECT_EQ(r.cycles, yub::cbcycletable[cb]);
    }
}

// --- disassembly and assembly agree --------------------------------------------------------------

TEST(disasm, AssemblingTheListingGivesBackEveryOpcode) {
    for (tsyntax sx : {tsyntax::nocash, tsyntax::rgbds, tsyntax::wladx}) {
        listingfixture f(syntax(sx));
        // Lines are cut the same for every instruction of one length at one place: build them
        // only when that changes.
        std::pair<uint16_t, size_t> built{0, 0};
        const auto roundtrip = [&](uint16_t at, std::vector<uint8_t> bytes) {
            for (size_t i = 0; i < bytes.size(); ++i) f.view.mem[at + i] = bytes[i];
            const bool rebuild = built != std::pair{at, bytes.size()};
            built = {at, bytes.size()};
            const std::string body = f.body(at, rebuild);
            ASSERT_EQ(f.listing.line(f.listing.lineof(at)).length, bytes.size());
            SCOPED_TRACE(body);
            std::vector<uint8_t> back;
            EXPECT_NO_THROW(back = yub::assemble(body, at, f.listing));
            EXPECT_EQ(back, bytes);
            for (size_t i = 0; i < bytes.size(); ++i) f.view.mem[at + i] = 0;
        };
        for (int cb = 0; cb < 256; ++cb) roundtrip(0xC000, {0xCB, uint8_t(cb)});
        roundtrip(0xC000, {0x10, 0x00});
        for (int op = 0; op < 256; ++op) {
            if (yub::isillegalopcode(uint8_t(op)) || op == 0xCB || op == 0x10) continue;
            const int length = f.tables.operandkind[op];
            for (int operand : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
                std::vector<uint8_t> bytes{uint8_t(op), uint8_t(operand), uint8_t(operand ^ 0x5A)};
                bytes.resize(size_t(length));
                roundtrip(0xC000, bytes);
                // A jump target below 0x0100 must not read back as a raw displacement.
                if (f.tables.branchkind[op] == yub::branch_jump && length == 2) roundtrip(0x0010, bytes);
                if (length == 1) break;
            }
        }
    }
}

} // namespace
