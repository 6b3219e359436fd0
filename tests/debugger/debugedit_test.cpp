// The debugger's edits of a real machine: the memory write into every area and bank, moving PC,
// Insert and Delete, the checksums, and the texts of the memory, stack and register views.
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "cartfixture.h"
#include "core/gb.h"
#include "debugger/debugedit.h"
#include "debugger/listing.h"
#include "debugger/textutil.h"

#include <gtest/gtest.h>

namespace {

struct debugedit : ::testing::Test {
    carttest::ttempdir dir;
    yub::tgb gb;
    std::unique_ptr<yub::tdebuggercore> core;
    std::unique_ptr<yub::tdebugedit> edit;
    yub::tdisasmtables tables;
    std::unique_ptr<yub::tlisting> listing;

    // An MBC1 cartridge of 8 banks with 8 KiB of RAM running "jr $" at 0x0150.
    void SetUp() override {
        std::vector<uint8_t> rom = carttest::makerom(0x03, 0x02, 0x02);
        const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
        std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
        rom[0x150] = 0x18, rom[0x151] = 0xFE;
        for (int bank = 1; bank < 8; ++bank) rom[size_t(bank) * 0x4000 + 0x10] = uint8_t(0xB0 + bank);
        std::string messages;
        auto cart = yub::loadromfile(dir.file("game.gb", rom), messages);
        ASSERT_TRUE(cart) << messages;
        gb.attachcart(std::move(cart));
        gb.poweron();
        core = std::make_unique<yub::tdebuggercore>(gb);
        edit = std::make_unique<yub::tdebugedit>(*core);
        edit->followmappedbanks();
        listing = std::make_unique<yub::tlisting>(core->view, tables);
        listing->viewbank = [this](uint16_t a) { return edit->viewbank(a); };
    }
    yub::tcartmbcbase& cart() { return *dynamic_cast<yub::tcartmbcbase*>(gb.cart()); }
    void put(uint16_t at, std::vector<uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) edit->debugwrite(uint16_t(at + i), bytes[i]);
    }
    std::vector<uint8_t> get(uint16_t at, size_t n) { return edit->dump(at, uint32_t(n)); }
};

TEST_F(debugedit, WritesReachTheBankTheViewShows) {
    ASSERT_TRUE(edit->setviewbank(0x4000, 5));
    edit->debugwrite(0x4010, 0x77);
    EXPECT_EQ(cart().rom()[5 * 0x4000 + 0x10], 0x77);
    EXPECT_EQ(cart().rom()[1 * 0x4000 + 0x10], 0xB1); // the mapped bank is untouched
    EXPECT_TRUE(edit->romchanged);

    edit->setviewbank(0xD000, 0);   // bank 0 stands for 1
    edit->debugwrite(0xF123, 0x42); // the echo of 0xD123
    EXPECT_EQ(gb.wram()[0x1123], 0x42);
    edit->debugwrite(0xE010, 0x24); // the echo of 0xC010
    EXPECT_EQ(gb.wram()[0x010], 0x24);

    edit->debugwrite(0x8001, 0x99);
    EXPECT_EQ(gb.vram()[1], 0x99);
    edit->debugwrite(0xA002, 0x55);
    EXPECT_EQ(cart().ram()[2], 0x55);
}

TEST_F(debugedit, WritesOutsideTheAddressSpaceOrTheImageAreIgnored) {
    const uint32_t before = edit->writecount;
    edit->debugwrite(0x10000, 1);
    EXPECT_EQ(edit->writecount, before);
    edit->setviewbank(0x4000, 40); // beyond the 8 banks
    edit->debugwrite(0x4000, 0x12);
    EXPECT_FALSE(edit->romchanged);
}

TEST_F(debugedit, RegisterWritesGoThroughTheBus) {
    edit->debugwrite(0xFF40, 0x00); // LCD off, as a program's write
    EXPECT_EQ(gb.lcd.LCDC, 0u);
    edit->debugwrite(0xFFFF, 0x1F);
    EXPECT_EQ(gb.irq.IE, 0x1F);
}

TEST_F(debugedit, InsertAndDeleteMoveTheBlockUpToTheEraseValue) {
    struct tcase {
        const char* name;
        std::vector<uint8_t> before;
        bool insert;
        std::vector<uint8_t> after;
    } cases[] = {
        {"insert", {0x12, 0x34, 0xFF, 0xFF}, true, {0xFF, 0x12, 0x34, 0xFF}},
        {"delete", {0x12, 0x34, 0xFF, 0x56}, false, {0x34, 0xFF, 0xFF, 0x56}},
        // Without room after the block Insert would push a byte out: it does nothing.
        {"insert without room", {0x12, 0x34, 0xFF, 0x56}, true, {0x12, 0x34, 0xFF, 0x56}},
    };
    for (const auto& c : cases) {
        put(0xC100, {0x00}); // the byte before differs from the erase value
        put(0xC101, c.before);
        if (c.insert)
            edit->insertbyte(0xC101, 0xFF, 0);
        else
            edit->deletebyte(0xC101, 0xFF, 0);
        EXPECT_EQ(get(0xC101, 4), c.after) << c.name;
    }
    put(0xC200, {1, 2, 3, 4});
    edit->insertbyte(0xC200, 0xEE, 3); // a fixed size
    EXPECT_EQ(get(0xC200, 4), (std::vector<uint8_t>{0xEE, 1, 2, 4}));
}

TEST_F(debugedit, FixChecksumsMakesTheHeaderValid) {
    edit->debugwrite(0x0134, 'Z'); // the title changes: both sums are wrong now
    ASSERT_TRUE(edit->fixchecksums());
    const uint8_t* rom = cart().rom();
    uint8_t header = 0xE7;
    for (int i = 0x134; i <= 0x14C; ++i) header = uint8_t(header - rom[i]);
    EXPECT_EQ(rom[0x14D], header);
    EXPECT_EQ(uint16_t(rom[0x14E] << 8 | rom[0x14F]), *core->view.romsum());
}

TEST_F(debugedit, SetPcMapsTheBankAndStartsAFreshInstruction) {
    gb.cpu.clkopc = 2;
    edit->setpc(0x4010, 3);
    EXPECT_EQ(gb.cpu.PC, 0x4010);
    EXPECT_EQ(gb.cpu.clkopc, 0u);
    EXPECT_EQ(core->currentaddress, 0x4010);
    EXPECT_EQ(cart().rombank, 3u);
    EXPECT_EQ(gb.debugread(0x4010), 0xB3);
}

TEST_F(debugedit, ViewTexts) {
    put(0xC000, {'H', 'i', 0x00, 0x7F, 0xFF, 0xFE});
    const std::string line = yub::memoryline(*listing, *edit, 0xC00, yub::defaultprintable());
    EXPECT_EQ(line.substr(0, 11), "WRA0:C000  ");
    EXPECT_EQ(line.substr(11, 15), "48 69 00 7F FF ");
    EXPECT_EQ(line[11 + 3 * 7 + 2], '|');
    EXPECT_EQ(line[11 + 3 * 15 + 2], '|');
    EXPECT_EQ(line.substr(60, 6), std::string("Hi...") + char(0xFE));
    EXPECT_EQ(line.size(), 76u);

    put(0xDFF0, {0x34, 0x12});
    EXPECT_EQ(yub::stackline(*listing, *edit, 0xDFF0), "WRA1:DFF0 1234");
    // The stack view's last line reads the word at 0xFFFE; nothing past 0xFFFF.
    EXPECT_EQ(yub::stackline(*listing, *edit, 0xFFFE).substr(0, 9), "HRAM:FFFE");

    gb.irq.IF = 0x01;
    gb.cpu.IME = 0;
    const auto regs = yub::registerlines(gb, 0x0150, false);
    EXPECT_EQ(regs[5], "pc= 0150  if=  E1");
    EXPECT_EQ(regs[6].substr(0, 5), "ime=.");
    EXPECT_EQ(regs[7], "ima=.     rom= 1");
    EXPECT_EQ(regs[0].substr(0, 4), "af= ");
    EXPECT_EQ(regs[3].substr(0, 14), "hl= " + yub::hexdigits(gb.cpu.HL, 4) + "  cnt=");
}

} // namespace
