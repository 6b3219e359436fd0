// The debugger's components on a real machine: a ROM file loaded as the program loads it, its symbol
// file beside it, and everything read through the machine's view.
#include "cart/romload.h"
#include "cartfixture.h"
#include "core/gb.h"
#include "debugger/assembler.h"
#include "debugger/condition.h"
#include "debugger/gbview.h"
#include "debugger/listing.h"
#include "specialfixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct machine : ::testing::Test {
    carttest::ttempdir dir;
    yub::tgb gb;
    yub::tgbview view{gb};
    yub::tsymboltable symbols;
    yub::tdisasmtables tables;
    yub::tlisting listing{view, tables, &symbols};
    std::filesystem::path rompath;

    // An MBC1 cartridge of 8 banks with 8 KiB of RAM, a program at 0x0150 and the bank number at 0x4000 of
    // each bank, and a symbol file beside it.
    void SetUp() override {
        std::vector<uint8_t> rom = carttest::makerom(0x02, 0x02, 0x02);
        const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // nop; jp 0150
        std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
        const uint8_t program[] = {0x3E, 0x02, 0xEA, 0x00, 0x20, 0x18, 0xFE}; // ld a,2; ld (2000),a; jr $
        std::copy(std::begin(program), std::end(program), rom.begin() + 0x150);
        for (int bank = 1; bank < 8; ++bank) rom[size_t(bank) * 0x4000 + 0x10] = uint8_t(0xB0 + bank);
        carttest::fixchecksums(rom);
        rompath = dir.file("game.gb", rom);
        const std::string sym = "00:0150 Start\n00:0155 Start.wait\n02:4010 BankTwo\n00:C000 wVar\n";
        dir.file("game.sym", std::vector<uint8_t>(sym.begin(), sym.end()));

        std::string messages;
        auto cart = yub::loadromfile(rompath, messages);
        ASSERT_TRUE(cart) << messages;
        const uint32_t size = cart->romsize;
        gb.attachcart(std::move(cart));
        gb.poweron();
        ASSERT_TRUE(yub::loadsymbolsbeside(symbols, rompath, size));
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) gb.runframe();
    }
};

TEST_F(machine, RegistersBanksAndMemoryAsTheMachineHasThem) {
    run(2);
    const yub::tregisters r = view.registers();
    EXPECT_EQ(r.A, 2);
    EXPECT_EQ(r.PC, 0x0155);
    EXPECT_EQ(view.rombank(), 2);
    EXPECT_TRUE(view.romcartridge());
    EXPECT_EQ(view.romsize(), 0x20000u);
    EXPECT_EQ(view.read(-1, 0x4010), 0xB2);
    EXPECT_EQ(view.read(5, 0x4010), 0xB5);
    // Banks the memory does not have read as open bus, not as some other memory.
    EXPECT_EQ(view.read(8, 0x4010), 0xFF);
    EXPECT_EQ(view.read(0x7FFF, 0x4010), 0xFF);
    gb.wram()[0x1000] = 0x5A;
    EXPECT_EQ(view.read(1, 0xD000), 0x5A);
    EXPECT_EQ(view.read(0, 0xD000), 0x5A); // bank 0 cannot be mapped there: it means 1
    EXPECT_EQ(view.read(2, 0xD000), 0xFF); // a DMG has one switchable bank only
    EXPECT_EQ(view.read(1, 0x8000), 0xFF); // nor a second VRAM bank
    EXPECT_EQ(view.read(4, 0xA000), 0xFF); // 8 KiB of cartridge RAM: bank 0 only
    EXPECT_EQ(view.bankat(0x4000), 2);
    EXPECT_EQ(view.bankat(0xFF80), 0); // one bank: linkers write high RAM symbols as bank 0
    EXPECT_EQ(view.bankat(0xC01F), 0);
    ASSERT_TRUE(view.romsum());
    EXPECT_EQ(view.unitstovblank().has_value(), bool(gb.lcd.LCDC & 0x80));
}

TEST_F(machine, ExpressionsAndConditionsReadTheMachine) {
    run(2);
    const yub::tevalcontext c{view, &symbols};
    EXPECT_EQ(yub::evaluate("ROMBANK", c), "$02");
    EXPECT_EQ(yub::evaluate("PC", c), "$0155");
    EXPECT_EQ(yub::evaluate("A=2", c), "1");
    EXPECT_EQ(yub::evaluate("(4010)", c), "$B2");
    gb.writemem(0xC000, 0x77);
    yub::tbreakpoint bp;
    ASSERT_TRUE(yub::parsecondition("(C000)", bp));
    EXPECT_TRUE(yub::conditionhit(bp, c));
    EXPECT_FALSE(yub::conditionhit(bp, c));
    const yub::taddress a = yub::parseaddress("BankTwo", c);
    EXPECT_EQ(a.bank, 2);
    EXPECT_EQ(a.address, 0x4010);
    EXPECT_EQ(symbols.symbolnear(view.bankat(0x0157), 0x0157), "0002+Start.wait");
}

TEST_F(machine, ListingShowsTheProgramWithItsSymbols) {
    run(2);
    listing.state.showsymbols = true;
    listing.buildlines();
    const std::string start = listing.linetext(listing.lineof(0x0150));
    EXPECT_EQ(start.substr(0, 14), "Start: (0150) ");
    EXPECT_EQ(start.substr(27, 8), "ld   a,0");
    const std::string loop = listing.linetext(listing.lineof(0x0155));
    EXPECT_EQ(loop.substr(27, 15), "jr   Start.wait");
    tables.build([] {
        yub::tdisasmoptions o;
        o.localsymbols = true;
        return o;
    }());
    EXPECT_EQ(listing.linetext(listing.lineof(0x0155)).substr(0, 14), ".wait: (0155) ");
    // The code the listing shows assembles back to the bytes in the machine.
    const std::string body = listing.linetext(listing.lineof(0x0155)).substr(27, 10);
    EXPECT_EQ(yub::assemble(body, 0x0155, listing), (std::vector<uint8_t>{0x18, 0xFE}));
    // Another bank as the view chooses it.
    listing.viewbank = [this](uint16_t a) { return a >= 0x4000 && a < 0x8000 ? 2 : view.bankat(a); };
    listing.state.showsymbols = false;
    listing.buildlines();
    EXPECT_EQ(listing.addresslabel(0x4010), "ROM2:4010");
    EXPECT_EQ(listing.linetext(listing.lineof(0x4010)).substr(10, 2), "B2");
}

// On boards that remap what the CPU sees (the bank at 0x0000, Sachen's header area, the MBC7's
// register bank, the HuC's disabled RAM) the debugger's reads of the mapped banks show the same
// bytes as the CPU's.
TEST(machineview, RemappingBoardsShowWhatTheCpuSees) {
    using carttest::tboard;
    const std::pair<tboard, std::vector<std::pair<uint16_t, uint8_t>>> boards[] = {
        {tboard::ems, {{0x1000, 0xA5}, {0x2000, 6}, {0x7000, 0}, {0x2000, 3}}},
        {tboard::bung, {{0x0000, 0xC0}, {0xA000, 0xA3}, {0xA100, 0x02}}},
        {tboard::wisdomtree, {{0x0002, 0}}},
        {tboard::mmm01, {{0x2000, 4}, {0x0000, 0}}},
        {tboard::sachen, {{0x0000, 5}}},
        {tboard::mbc7, {{0x0000, 0x0A}, {0x4000, 0x40}}},
        {tboard::huc1, {{0x0000, 0x0A}, {0x0000, 0x00}}},
        {tboard::huc3, {{0x0000, 0x0C}}},
    };
    for (const auto& [board, writes] : boards) {
        yub::tgb gb;
        yub::tgbview view{gb};
        const std::vector<uint8_t> rom = carttest::boardrom(board);
        std::string messages;
        auto cart = yub::loadromimage(rom.data(), rom.size(), messages);
        ASSERT_TRUE(cart) << messages;
        gb.attachcart(std::move(cart));
        gb.poweron();
        for (auto [a, v] : writes) gb.writemem(a, v);
        for (uint16_t a : {0x0000, 0x0100, 0x0104, 0x0150, 0x1003, 0x3FFF, 0x4000, 0x4003, 0x7FFF, 0xA000,
                           0xA020, 0xA030, 0xA080, 0xBFFF}) {
            const uint8_t cpu = gb.debugread(a);
            EXPECT_EQ(view.read(-1, a, false), cpu) << gb.cart()->getname() << " " << std::hex << a;
            EXPECT_EQ(view.read(view.bankat(a), a, false), cpu)
                << gb.cart()->getname() << " " << std::hex << a;
        }
    }
}

} // namespace
