// The reader of SDCC's debug file and the source map built from it, on records as SDCC 4.2 writes
// them for the SM83 (taken from a real build and cut down), and on damaged files.
#include "debugger/sourcemap.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Two functions of module "game" in game.c, one of them banked (bank 2, by the linker's address
// 0x24000), globals, a file static, locals on the stack, in a register and optimised away, a struct
// and a pointer to it, and assembly lines of the start-up module.
const char* const cdb = R"(M:game
F:G$add$0_0$0({2}DF,SI:S),C,0,11,0,0,0
S:Lgame.add$b$1_0$0({1}SC:U),B,1,-4
S:Lgame.add$a$1_0$0({2}SI:S),B,1,-3
S:Lgame.add$r$1_0$2({8}DA4d,SI:S),B,1,-16
S:Lgame.add$sloc0$0_1$0({1}SC:U),B,1,-1
F:G$main$0_0$0({2}DF,SV:S),C,0,7,0,0,0
S:Lgame.main$local$1_0$5({7}ST__00000000:S),B,1,-7
S:Lgame.main$i$1_0$5({1}SC:U),R,0,0,[c]
S:Lgame.main$big$1_0$5({4}SL:S),R,0,0,[]
S:Lgame.main$count$1_0$5({2}SI:U),R,0,0,[e,d]
S:Lgame.main$inner$2_0$6({1}SC:U),B,1,-8
S:Lgame.main$other$2_0$7({1}SC:U),B,1,-9
T:Fgame$__00000000[({0}S:S$x$0_0$0({1}SC:U),Z,0,0)({1}S:S$y$0_0$0({1}SC:U),Z,0,0)({2}S:S$speed$0_0$0({2}SI:S),Z,0,0)({4}S:S$tiles$0_0$0({3}DA3d,SC:U),Z,0,0)]
S:G$player$0_0$0({7}ST__00000000:S),E,0,0
S:G$current$0_0$0({2}DG,ST__00000000:S),E,0,0
S:G$scores$0_0$0({8}DA8d,SC:U),E,0,0
S:Fgame$counter$0_0$0({2}SI:U),E,0,0
S:G$unused$0_0$0({1}SC:U),E,0,0
S:G$add$0_0$0({2}DF,SI:S),C,0,11
S:G$main$0_0$0({2}DF,SV:S),C,0,7
L:A$crt0$10:100
L:A$crt0$11:101
L:C$game.c$7$0_0$2:24000
L:G$add$0$0:24000
L:A$game$60:24000
L:C$game.c$10$1_0$2:24004
L:A$game$70:24004
L:C$game.c$11$1_0$2:24020
L:XG$add$0$0:24030
L:C$game.c$13$0_0$5:200
L:C$game.c$16$1_0$5:200
L:G$main$0$0:200
L:C$game.c$17$1_0$5:210
L:C$game.c$18$1_0$5:218
L:C$game.c$19$2_0$6:220
L:C$game.c$20$1_0$5:230
L:XG$main$0$0:240
L:G$player$0_0$0:C000
L:G$current$0_0$0:C007
L:G$scores$0_0$0:C009
L:Fgame$counter$0_0$0:C011
)";

struct sourcemap : ::testing::Test {
    yub::tdebuginfo info;
    void SetUp() override { info.loadcdb(cdb); }
};

TEST_F(sourcemap, AddressesToLinesAndFunctions) {
    ASSERT_TRUE(info.errors().empty()) << info.errors()[0];
    struct {
        int bank;
        uint16_t address;
        const char* file;
        int line;
        const char* function;
    } cases[] = {
        {0, 0x0200, "game.c", 16, "main"}, // two lines at one address: the statement, not the head
        {0, 0x0217, "game.c", 17, "main"}, // inside a line's code
        {0, 0x0240, "game.c", 20, "main"}, // the last instruction
        {2, 0x4004, "game.c", 10, "add"},  // banked code
        {2, 0x402F, "game.c", 11, "add"},  {0, 0x0101, "crt0", 11, nullptr}, // assembly only
    };
    for (const auto& c : cases) {
        const auto pos = info.lineat(c.bank, c.address);
        ASSERT_TRUE(pos) << std::hex << c.address;
        EXPECT_EQ(pos->file, c.file);
        EXPECT_EQ(pos->line, c.line) << std::hex << c.address;
        const yub::tcfunction* f = info.functionat(c.bank, c.address);
        EXPECT_EQ(f ? f->name : "", c.function ? c.function : "");
    }
    // The same address in another bank is not add's; past a function's end is no C line.
    EXPECT_EQ(info.functionat(3, 0x4004), nullptr);
    EXPECT_FALSE(info.lineat(0, 0x0300));
    EXPECT_TRUE(info.linestart(0, 0x0210));
    EXPECT_FALSE(info.linestart(0, 0x0211));
}

TEST_F(sourcemap, LinesToAddresses) {
    const auto at = info.addressesof("/home/dev/project/game.c", 10);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_EQ(at[0].bank, 2);
    EXPECT_EQ(at[0].address, 0x4004);
    EXPECT_TRUE(info.addressesof("/home/dev/project/othergame.c", 10).empty()); // not "…/game.c"
    EXPECT_TRUE(info.addressesof("game.c", 12).empty());
    EXPECT_EQ(info.codeline("game.c", 12), 13); // a breakpoint on a blank line moves down
    EXPECT_EQ(info.codeline("game.c", 21), 0);
    // The assembly module by its source file, never the C file of the same name.
    EXPECT_EQ(info.addressesof("/src/crt0.s", 11).size(), 1u);
    EXPECT_TRUE(info.addressesof("/src/game.c", 60).empty());
    EXPECT_EQ(info.addressesof("/src/game.asm", 60).size(), 1u);
}

TEST_F(sourcemap, VariablesWithTypesAndPlaces) {
    const auto locals = info.localsat(2, 0x4010);
    std::vector<std::string> names;
    for (const auto* v : locals) names.push_back(v->name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "r"})); // no compiler temporaries
    const yub::tcvariable* r = info.findvariable("r", 2, 0x4010);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->place, yub::tcvariable::stack);
    EXPECT_EQ(r->stackoffset, -16);
    EXPECT_EQ(r->type.text(), "int[4]");
    EXPECT_EQ(r->type.size, 8u);

    const yub::tcvariable* i = info.findvariable("i", 0, 0x0210);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->place, yub::tcvariable::registers);
    EXPECT_EQ(i->regs, (std::vector<std::string>{"c"}));
    EXPECT_EQ(info.findvariable("count", 0, 0x0210)->regs, (std::vector<std::string>{"e", "d"}));
    EXPECT_EQ(info.findvariable("big", 0, 0x0210)->place, yub::tcvariable::nowhere);
    EXPECT_EQ(info.findvariable("i", 2, 0x4010), nullptr); // main's local is not add's

    // Block scopes: an inner block's local only at that block's lines, the outer ones there too.
    const auto inscope = [&](uint16_t address) {
        std::vector<std::string> n;
        for (const auto* v : info.localsat(0, address)) n.push_back(v->name);
        return n;
    };
    EXPECT_EQ(inscope(0x0218), (std::vector<std::string>{"local", "i", "big", "count"}));
    EXPECT_EQ(inscope(0x0222), (std::vector<std::string>{"local", "i", "big", "count", "inner"}));

    struct {
        const char* name;
        uint16_t address;
        const char* type;
        yub::tscopekind scope;
    } globals[] = {
        {"player", 0xC000, "struct __00000000", yub::scope_global},
        {"current", 0xC007, "struct __00000000*", yub::scope_global},
        {"scores", 0xC009, "unsigned char[8]", yub::scope_global},
        {"counter", 0xC011, "unsigned int", yub::scope_file},
    };
    for (const auto& g : globals) {
        const yub::tcvariable* v = info.findvariable(g.name, 0, 0x0210);
        ASSERT_TRUE(v) << g.name;
        EXPECT_EQ(v->place, yub::tcvariable::memory);
        EXPECT_EQ(v->address, g.address);
        EXPECT_EQ(v->type.text(), g.type);
        EXPECT_EQ(v->scope, g.scope);
    }
    EXPECT_EQ(info.findvariable("unused", 0, 0)->place, yub::tcvariable::nowhere); // never placed

    const yub::tcstruct* s = info.findstruct("__00000000");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->fields.size(), 4u);
    EXPECT_EQ(s->size, 7u);
    EXPECT_EQ(s->fields[2].name, "speed");
    EXPECT_EQ(s->fields[2].offset, 2u);
    EXPECT_TRUE(s->fields[2].type.issigned);
    EXPECT_EQ(s->fields[3].type.text(), "unsigned char[3]");
}

TEST(sourcemapfile, TheLinkersBanksGoToFunctionsWithoutThem) {
    yub::tdebuginfo info;
    info.loadcdb("F:G$far$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$far$0$0:4000\nL:C$far.c$3$1_0$1:4000\n"
                 "L:XG$far$0$0:4010\n");
    EXPECT_EQ(info.functionat(5, 0x4005)->bank, -1);
    info.loadnoi("DEF _far 0x54000\nDEF l__DATA 0x0020\nDEF _nothere 0x34000\n");
    EXPECT_EQ(info.functionat(5, 0x4005)->bank, 5);
    EXPECT_EQ(info.functionat(4, 0x4005), nullptr);
    EXPECT_EQ(info.addressesof("far.c", 3).at(0).bank, 5);
}

// Broken files keep what they could read and say where the rest was.
TEST(sourcemapfile, DamagedAndTruncatedFilesKeepTheirReadableRecords) {
    const std::string text(cdb);
    yub::tdebuginfo truncated;
    truncated.loadcdb(std::string_view(text).substr(0, text.find("L:G$main")));
    EXPECT_TRUE(truncated.lineat(0, 0x0200));
    EXPECT_EQ(truncated.findfunction("main"), nullptr); // its address record was cut off
    EXPECT_NE(truncated.findfunction("add"), nullptr);

    yub::tdebuginfo broken;
    broken.loadcdb("Q:what\nS:G$x$0_0$0({1}SC:U,E,0,0\nL:G$x$0_0$0\nT:Fm$s[({0}S:S$a$0_0$0({1}SC:U),Z,0,0)\n"
                   "garbage\nS:G$y$0_0$0({2}DA99999999999d,SC:U),E,0,0\nS:G$z$0_0$0({1}DA,SC:U),E,0,0\n"
                   "L:C$$$$:12\nS:G$ok$0_0$0({1}SC:U),E,0,0\nL:G$ok$0_0$0:C100\n" +
                   std::string(70000, 'S') + "\n");
    ASSERT_EQ(broken.errors().size(), 6u);
    EXPECT_EQ(broken.errors()[0], "line 1: unknown record kind 'Q'");
    EXPECT_EQ(broken.errors()[1], "line 2: unreadable symbol record");
    EXPECT_EQ(broken.errors()[5], "line 11: record longer than 65536 characters, skipped");
    const yub::tcvariable* ok = broken.findvariable("ok", 0, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->address, 0xC100);
    EXPECT_EQ(broken.findvariable("y", 0, 0), nullptr);
}

TEST(sourcemapfile, FilesBesideTheRom) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", std::vector<uint8_t>(0x8000));
    yub::tdebuginfo info;
    EXPECT_FALSE(yub::loaddebuginfobeside(info, rom));
    const std::string text = "F:G$far$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$far$0$0:4000\nL:XG$far$0$0:4010\n";
    dir.file("game.cdb", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string noi = "DEF _far 0x34000\n";
    dir.file("game.noi", std::vector<uint8_t>(noi.begin(), noi.end()));
    EXPECT_TRUE(yub::loaddebuginfobeside(info, rom));
    EXPECT_EQ(info.findfunction("far")->bank, 3);
    std::string error;
    EXPECT_FALSE(yub::loaddebugfile(info, dir.path / "game.map", error));
    EXPECT_EQ(error, "cannot read " + (dir.path / "game.map").string());
}

} // namespace

namespace {

// RGBDS's linker map: sections by area and bank, with their labels and gaps (which are skipped).
TEST(sourcemapfile, TheSectionsOfAnRgbdsMap) {
    yub::tdebuginfo info;
    EXPECT_TRUE(info.loadrgbdsmap("ROM0 bank #0:\n"
                                  "\tSECTION: $0000-$0002 ($0003 bytes) [\"Header\"]\n"
                                  "\t         $0000 = EntryPoint\n"
                                  "\tEMPTY: $0003-$00ff ($00fd bytes)\n"
                                  "\tSECTION: $0150 ($0000 bytes) [\"Nothing\"]\n"
                                  "ROMX bank #2:\r\n"
                                  "\tSECTION: $4000-$41ff ($0200 bytes) [\"Level [2] code\"]\r\n"
                                  "WRAM0 bank #0:\n"
                                  "\tSECTION: $c000-$c00f ($0010 bytes) [\"Vars\"]\n"
                                  "\tSECTION: $zz00-$c00f ($0010 bytes) [\"Broken\"]\n"));
    struct {
        int bank;
        uint16_t address;
        const char* section;
    } cases[] = {{0, 0x0001, "Header"},          {5, 0x0002, "Header"}, {2, 0x41FF, "Level [2] code"},
                 {-1, 0x4000, "Level [2] code"}, {3, 0x4000, nullptr},  {0, 0xC00F, "Vars"},
                 {0, 0x0150, nullptr},           {0, 0x0003, nullptr}};
    for (const auto& c : cases) {
        const yub::tsection* s = info.sectionat(c.bank, c.address);
        EXPECT_EQ(s ? s->name : "", c.section ? c.section : "") << std::hex << c.address;
    }
    EXPECT_EQ(info.sections().size(), 4u);
    // SDCC's linker writes a map of another shape: nothing in it is taken for a section.
    yub::tdebuginfo sdcc;
    EXPECT_FALSE(
        sdcc.loadrgbdsmap("\fASxxxx Linker V03.00 + NoICE + sdld,  page 1.\nHexadecimal  [32-Bits]\n"
                          "Area                       Addr        Size        Decimal Bytes (Attributes)\n"
                          "_CODE                  00000200    000000A8 =         168. bytes (REL,CON)\n"));
}

} // namespace
