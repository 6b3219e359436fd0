// Bank switching, RAM enable and mapping of the standard controllers, read through the page table
// the way the CPU reads.
#include "cart/camera.h"
#include "cart/mbc5rumble.h"
#include "cartfixture.h"
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace carttest;
using yub::tcartsettings;

namespace {

struct tbankcase {
    const char* name;
    uint8_t type, romcode, ramcode;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    int rombank;     // bank seen at 0x4000-0x7FFF (openbus: reads 0xFF)
    int rambank;     // bank seen at 0xA000-0xBFFF (openbus: disabled or missing)
    int lowbank = 0; // bank seen at 0x0000-0x3FFF
};

const tbankcase bankcases[] = {
    // No controller: writes change nothing.
    {"none", 0x00, 0, 0, {{0x2000, 0}, {0x2000, 3}}, 1, openbus},
    {"romram: RAM needs no enable", 0x09, 0, 2, {}, 1, 0},
    {"romram: no register to disable RAM", 0x09, 0, 2, {{0x0000, 0x00}}, 1, 0},

    // MBC1, 2 MiB ROM, 32 KiB RAM.
    {"mbc1 after init", 0x03, 6, 3, {}, 1, openbus},
    {"mbc1 enable RAM", 0x03, 6, 3, {{0x0000, 0x0A}}, 1, 0},
    {"mbc1 enable needs low nibble A", 0x03, 6, 3, {{0x0000, 0x1A}}, 1, 0},
    {"mbc1 other values do not enable", 0x03, 6, 3, {{0x0000, 0x0B}}, 1, openbus},
    {"mbc1 disable RAM", 0x03, 6, 3, {{0x0000, 0x0A}, {0x0000, 0x00}}, 1, openbus},
    {"mbc1 bank 0 selects 1", 0x03, 6, 3, {{0x2000, 0x00}}, 1, openbus},
    {"mbc1 low bank", 0x03, 6, 3, {{0x3FFF, 0x13}}, 0x13, openbus},
    {"mbc1 zero test sees five bits", 0x03, 6, 3, {{0x2000, 0x20}}, 1, openbus},
    {"mbc1 upper bits", 0x03, 6, 3, {{0x2000, 0x20}, {0x4000, 0x01}}, 0x21, openbus},
    {"mbc1 highest bank", 0x03, 6, 3, {{0x2000, 0x1F}, {0x5FFF, 0x03}}, 0x7F, openbus},
    {"mbc1 low write keeps upper bits", 0x03, 6, 3, {{0x4000, 0x02}, {0x2000, 0x05}}, 0x45, openbus},
    // In RAM banking mode the 2-bit register still drives the upper ROM bits, and also selects the
    // RAM bank and the bank at 0x0000 (mooneye mbc1 rom_8Mb, rom_16Mb).
    {"mbc1 RAM mode: upper bits reach ROM, RAM and bank 0 area",
     0x03,
     6,
     3,
     {{0x2000, 0x20}, {0x4000, 0x01}, {0x6000, 0x01}, {0x0000, 0x0A}},
     0x21,
     1,
     0x20},
    {"mbc1 RAM mode selects RAM banks",
     0x03,
     6,
     3,
     {{0x6000, 0x01}, {0x0000, 0x0A}, {0x4000, 0x02}},
     0x41,
     2,
     0x40},
    // A bank register beyond the ROM's size keeps its bits: 64 KiB, bank 4 masks to 0 and stays 0
    // after the upper register is written (mooneye mbc1 rom_512kb).
    {"mbc1 masked bank 0 survives an upper write", 0x01, 1, 0, {{0x2000, 0x04}, {0x4000, 0x00}}, 0, openbus},
    {"mbc1 back to ROM mode",
     0x03,
     6,
     3,
     {{0x6000, 0x01}, {0x4000, 0x02}, {0x6000, 0x00}, {0x0000, 0x0A}},
     0x41,
     0},
    // 256 KiB: the mask comes after the 0-to-1 rule.
    {"mbc1 16 banks, 0x10 is bank 0", 0x01, 3, 0, {{0x2000, 0x10}}, 0, openbus},
    {"mbc1 16 banks, 0x11 is bank 1", 0x01, 3, 0, {{0x2000, 0x11}}, 1, openbus},

    // MBC2: address bit 8 picks the register.
    {"mbc2 bank with bit 8 set", 0x06, 3, 0, {{0x2100, 0x05}}, 5, openbus},
    {"mbc2 bank ignores bit 8 clear", 0x06, 3, 0, {{0x2000, 0x05}}, 1, openbus},
    {"mbc2 bank 0 selects 1", 0x06, 3, 0, {{0x2100, 0x03}, {0x21FF, 0x00}}, 1, openbus},
    {"mbc2 four bank bits", 0x06, 3, 0, {{0x3F00, 0x1E}}, 0x0E, openbus},
    {"mbc2 bit 8 picks the bank register below 0x2000 too", 0x06, 3, 0, {{0x0100, 0x0A}}, 0x0A, openbus},

    // MBC3, 2 MiB ROM, 32 KiB RAM.
    {"mbc3 seven bank bits", 0x13, 6, 3, {{0x2000, 0x85}}, 5, openbus},
    {"mbc3 bank 0 selects 1", 0x13, 6, 3, {{0x2000, 0x00}}, 1, openbus},
    {"mbc3 RAM bank", 0x13, 6, 3, {{0x0000, 0x0A}, {0x4000, 0x03}}, 1, 3},
    {"mbc3 RAM bank masked to RAM size", 0x13, 6, 3, {{0x0000, 0x0A}, {0x4000, 0x05}}, 1, 1},
    {"mbc3 0x6000 is no bank register", 0x13, 6, 3, {{0x0000, 0x0A}, {0x6000, 0x02}}, 1, 0},

    // MBC5, 8 MiB ROM, 128 KiB RAM.
    {"mbc5 after init", 0x1B, 8, 4, {}, 1, openbus},
    {"mbc5 bank 0 is selectable", 0x1B, 8, 4, {{0x2000, 0x00}}, 0, openbus},
    {"mbc5 ninth bit", 0x1B, 8, 4, {{0x2000, 0x00}, {0x3000, 0x01}}, 0x100, openbus},
    {"mbc5 both registers", 0x1B, 8, 4, {{0x3FFF, 0x01}, {0x2000, 0x34}}, 0x134, openbus},
    {"mbc5 low write keeps ninth bit",
     0x1B,
     8,
     4,
     {{0x3000, 0x01}, {0x2000, 0xFF}, {0x2FFF, 0x02}},
     0x102,
     openbus},
    {"mbc5 RAM bank 15", 0x1B, 8, 4, {{0x1000, 0x0A}, {0x5000, 0x0F}}, 1, 15},
    {"mbc5 0x6000 ignored", 0x1B, 8, 4, {{0x0000, 0x0A}, {0x6000, 0x01}, {0x7000, 0x05}}, 1, 0},
    // Rumble: bit 3 of the RAM bank register drives the motor.
    {"mbc5 rumble RAM bank without motor bit", 0x1E, 2, 3, {{0x0000, 0x0A}, {0x4000, 0x0B}}, 1, 3},

    // 72 banks: the mask is 127, banks 72-127 are not there.
    {"72 banks: bank 71", 0x19, 0x52, 0, {{0x2000, 71}}, 71, openbus},
    {"72 banks: bank 100 reads 0xFF", 0x19, 0x52, 0, {{0x2000, 100}}, openbus, openbus},
};

class bankswitching : public testing::TestWithParam<tbankcase> {};

TEST_P(bankswitching, mapsexpectedbanks) {
    const tbankcase& c = GetParam();
    tinstalled t(makerom(c.type, c.romcode, c.ramcode));
    ASSERT_TRUE(t.cart) << t.messages;
    for (auto [a, v] : c.writes) t.write(a, v);
    EXPECT_EQ(t.rombank(), c.rombank);
    EXPECT_EQ(t.rambank(), c.rambank);
    EXPECT_EQ(t.bankat(0x0000, 4, 0x4000), c.lowbank);
}

INSTANTIATE_TEST_SUITE_P(mbc, bankswitching, testing::ValuesIn(bankcases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(mbc, ramwritesreachtheselectedbank) {
    tinstalled t(makerom(0x1B, 2, 3)); // MBC5, 32 KiB RAM
    t.write(0x0000, 0x0A);
    for (uint8_t b = 0; b < 4; ++b) {
        t.write(0x4000, b);
        t.write(0xBFFE, uint8_t(0x50 + b));
    }
    for (uint8_t b = 0; b < 4; ++b) {
        t.write(0x4000, b);
        EXPECT_EQ(t.read(0xBFFE), 0x50 + b);
        EXPECT_EQ(t.cart->ram()[b * 0x2000 + 0x1FFE], 0x50 + b);
    }
    t.write(0x0000, 0x00);
    t.write(0xBFFE, 0x99); // ignored while disabled
    t.write(0x0000, 0x0A);
    EXPECT_EQ(t.read(0xBFFE), 0x53);
}

TEST(mbc, lockedramfollowsemulatesramd) {
    for (bool emulate : {true, false}) {
        tcartsettings s;
        s.EmulateSramD = emulate;
        tinstalled t(makerom(0x03, 1, 2), &s);
        t.write(0x0000, 0x0A);
        t.write(0xA000, 0x42);
        t.write(0x0000, 0x00);
        EXPECT_EQ(t.read(0xA000), emulate ? 0xFF : 0x42) << "EmulateSramD " << emulate;
        EXPECT_EQ(t.cart->ramenabled, !emulate);
    }
}

TEST(mbc, smallramisnotmirrored) {
    tinstalled t(makerom(0x03, 1, 1)); // 2 KiB RAM
    t.write(0x0000, 0x0A);
    t.write(0xA7FF, 0x12);
    t.write(0xA800, 0x34);
    EXPECT_EQ(t.read(0xA7FF), 0x12);
    EXPECT_EQ(t.read(0xA800), 0xFF);
    EXPECT_EQ(t.read(0xBFFF), 0xFF);
    EXPECT_EQ(t.read(0xA000), 0x00); // tag of bank 0
}

TEST(mbc, mbc1multicartwiring) {
    // A 1 MiB MBC1 cartridge whose bank 0x10 starts with a second header logo is a multicart: the
    // upper register drives bits 4-5 of the bank and only four bits of the lower one are used.
    std::vector<uint8_t> rom = makerom(0x01, 5, 0);
    std::copy(rom.begin() + 0x104, rom.begin() + 0x134, rom.begin() + 0x40104);
    tinstalled t(rom);
    ASSERT_TRUE(t.cart) << t.messages;
    t.write(0x4000, 0x01);
    t.write(0x2000, 0x12);
    EXPECT_EQ(t.rombank(), 0x12);
    t.write(0x2000, 0x10); // a non-zero register whose low four bits are 0
    EXPECT_EQ(t.rombank(), 0x10);
    t.write(0x6000, 0x01);
    EXPECT_EQ(t.bankat(0x0000, 4, 0x4000), 0x10) << "RAM banking mode maps the game's first bank at 0x0000";
    tinstalled plain(makerom(0x01, 5, 0));
    plain.write(0x4000, 0x01);
    plain.write(0x2000, 0x12);
    EXPECT_EQ(plain.rombank(), 0x32);
}

TEST(mbc, mbc2nibbleram) {
    tinstalled t(makerom(0x06, 1, 0));
    EXPECT_EQ(t.cart->ramsize, 512u);
    t.write(0x0000, 0x0A);
    t.write(0xA010, 0x05);
    EXPECT_EQ(t.read(0xA010), 0xF5);
    t.write(0xA1FF, 0xA3);
    EXPECT_EQ(t.read(0xA1FF), 0xF3);
    // The 512 half-bytes repeat through the whole area.
    EXPECT_EQ(t.read(0xA210), 0xF5);
    EXPECT_EQ(t.read(0xBFFF), 0xF3);
    t.write(0xB010, 0x01);
    EXPECT_EQ(t.read(0xA010), 0xF1);
    EXPECT_EQ(t.pages[0xA].ptr, nullptr) << "MBC2 RAM must go through the handler";
    t.write(0x0000, 0x00);
    EXPECT_EQ(t.read(0xA010), 0xFF);
    t.write(0x3E00, 0x0A); // bit 8 clear: the enable register, also above 0x2000
    EXPECT_EQ(t.read(0xA010), 0xF1);
}

TEST(mbc, camerasensorregistersreadzero) {
    tinstalled t(makerom(0xFC, 5, 4));
    t.write(0x0000, 0x0A);
    t.write(0x4000, 0x02);
    t.write(0xA123, 0x77);
    EXPECT_EQ(t.rambank(), 2);
    t.write(0x4000, 0x10);
    EXPECT_EQ(t.read(0xA000), 0);
    EXPECT_EQ(t.read(0xA123), 0);
    t.write(0xA123, 0x55); // a sensor register, not RAM
    EXPECT_EQ(t.pages[0xA].ptr, nullptr);
    t.write(0x4000, 0x02);
    EXPECT_EQ(t.read(0xA123), 0x77);
    EXPECT_NE(t.pages[0xA].ptr, nullptr) << "RAM banks are direct again";
}

TEST(mbc, rumblemotorfollowsbit3) {
    tinstalled t(makerom(0x1E, 2, 3));
    auto& cart = dynamic_cast<yub::tcartmbc5rumble&>(*t.cart);
    t.write(0x4000, 0x08);
    EXPECT_EQ(cart.motor, 1);
    t.write(0x5FFF, 0x03);
    EXPECT_EQ(cart.motor, 0);
    EXPECT_EQ(cart.rambank, 3u);
}

TEST(mbc, mappedbanksaredirectpointers) {
    tinstalled t(makerom(0x1B, 2, 3));
    t.write(0x0000, 0x0A);
    for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 0xA, 0xB}) EXPECT_NE(t.pages[p].ptr, nullptr) << "page " << p;
    t.write(0x0000, 0x00);
    EXPECT_EQ(t.pages[0xA].ptr, nullptr);
    EXPECT_EQ(t.pages[0xB].ptr, nullptr);
    EXPECT_EQ(t.read(0xA000), 0xFF);
}

TEST(mbc, shortimagereads0xffbeyondits_end) {
    // 20 KiB image in a 32 KiB header: bank 1 is only partly there.
    std::vector<uint8_t> rom = makerom(0x01, 1, 0, 0x5000);
    tinstalled t(rom);
    ASSERT_TRUE(t.cart);
    EXPECT_EQ(t.read(0x4000), 1);
    EXPECT_EQ(t.read(0x4FFF), 0x00);
    EXPECT_EQ(t.read(0x5000), 0xFF);
    EXPECT_EQ(t.read(0x7FFF), 0xFF);
}

TEST(mbc, leavesotherpagesalone) {
    yub::pagetable pages{};
    static uint8_t sentinel[0x1000];
    for (int p : {8, 9, 0xC, 0xD, 0xE, 0xF}) pages[p] = {sentinel, nullptr, sentinel};
    for (uint8_t type : {0x00, 0x09, 0x03, 0x06, 0x10, 0x13, 0x1B, 0x1E, 0xFC}) {
        std::string m;
        auto cart = yub::loadromimage(makerom(type, 2, 3).data(), 0x20000, m);
        ASSERT_TRUE(cart);
        cart->pages = &pages;
        cart->init();
        for (uint16_t a = 0; a < 0x8000; a += 0x3FF) cart->writerom(a, uint8_t(a * 7));
        for (uint16_t a = 0xA000; a < 0xC000; a += 0x1FF) cart->writeram(a, 1);
        cart->refreshmap();
        cart.reset(); // destruction clears the cartridge's own entries
        for (int p : {8, 9, 0xC, 0xD, 0xE, 0xF})
            EXPECT_EQ(pages[p].ptr, sentinel) << "type " << int(type) << " page " << p;
        for (int p : {0, 1, 2, 3, 4, 5, 6, 7, 0xA, 0xB}) EXPECT_EQ(pages[p].read, nullptr);
    }
}

TEST(mbc, resetkeepsramandrestartsregisters) {
    tinstalled t(makerom(0x03, 6, 3));
    t.write(0x0000, 0x0A);
    t.write(0x6000, 0x01);
    t.write(0x4000, 0x02);
    t.write(0xA000, 0x99);
    t.write(0x2000, 0x07);
    t.cart->init();
    EXPECT_EQ(t.rombank(), 1);
    EXPECT_EQ(t.read(0xA000), 0xFF) << "RAM disabled after reset";
    EXPECT_TRUE(t.cart->mbc1mode);
    t.write(0x0000, 0x0A);
    t.write(0x6000, 0x01);
    t.write(0x4000, 0x02);
    EXPECT_EQ(t.read(0xA000), 0x99);
}

TEST(mbc, debuggeraccessleavesmappingalone) {
    tinstalled t(makerom(0x13, 6, 3));
    EXPECT_EQ(t.cart->debugreadrom(5, 0x4000), 5);
    EXPECT_EQ(t.cart->debugreadrom(0x45, 0x4001), 0);
    EXPECT_EQ(t.cart->debugreadrom(0x45, 0x4000), 0x45);
    EXPECT_EQ(t.cart->debugreadrom(200, 0x4000), 0xFF);
    EXPECT_EQ(t.rombank(), 1);
    EXPECT_EQ(t.cart->debugreadram(2, 0xA000, false), 0xFF) << "disabled RAM reads as the bus does";
    EXPECT_EQ(t.cart->debugreadram(2, 0xA000, true), 2);
    t.cart->debugwriteram(3, 0xA005, 0x66);
    EXPECT_EQ(t.cart->ram()[3 * 0x2000 + 5], 0x66);
    EXPECT_FALSE(t.cart->ramenabled);
    EXPECT_EQ(t.cart->rambank, 0u);
    EXPECT_EQ(t.cart->highrambank, 0);
}

struct tstandardcase {
    uint8_t type, romcode, ramcode;
    uint16_t address;
    uint8_t value;
    bool standard;
};

const tstandardcase standardcases[] = {
    {0x00, 0, 0, 0x2000, 1, true},     {0x00, 0, 0, 0x2001, 1, false},    {0x00, 0, 0, 0x0000, 0x0A, false},
    {0x09, 0, 2, 0x0000, 0x00, true},  {0x09, 0, 2, 0x0000, 0x0A, true},  {0x09, 0, 2, 0x0001, 0x0A, false},
    {0x03, 6, 3, 0x2000, 0x00, false}, {0x03, 6, 3, 0x1FFF, 0x0A, true},  {0x03, 6, 3, 0x2000, 0x1F, true},
    {0x03, 6, 3, 0x4000, 3, true},     {0x03, 6, 3, 0x4000, 4, false},    {0x03, 6, 3, 0x6000, 1, true},
    {0x03, 6, 3, 0x6000, 2, false},    {0x01, 3, 0, 0x2000, 0x10, false}, {0x01, 3, 0, 0x4000, 1, false},
    {0x06, 3, 0, 0x0000, 0x0A, true},  {0x06, 3, 0, 0x0100, 0x0A, false}, {0x06, 3, 0, 0x2100, 5, true},
    {0x06, 3, 0, 0x2000, 5, false},    {0x06, 3, 0, 0x2100, 0x10, false}, {0x06, 3, 0, 0x4000, 0, false},
    {0x13, 6, 3, 0x4000, 3, true},     {0x13, 6, 3, 0x4000, 4, false},    {0x13, 6, 3, 0x2000, 0x7F, true},
    {0x13, 6, 3, 0x6000, 0, false},    {0x1B, 8, 4, 0x3000, 1, true},     {0x1B, 8, 4, 0x3000, 2, false},
    {0x1B, 8, 4, 0x2000, 0xFF, true},  {0x1B, 8, 4, 0x5000, 15, true},    {0x1B, 8, 4, 0x6000, 0, false},
    {0x1E, 2, 3, 0x4000, 0x0B, true},  {0x1E, 2, 3, 0x4000, 0x0C, false}, {0x19, 2, 0, 0x2000, 8, false},
    {0x10, 6, 3, 0x4000, 8, true},     {0x10, 6, 3, 0x4000, 12, true},    {0x10, 6, 3, 0x4000, 13, false},
    {0x10, 6, 3, 0x6000, 1, true},     {0x10, 6, 3, 0x6000, 2, false},    {0xFC, 5, 4, 0x4000, 15, true},
};

TEST(mbc, isstandardwrite) {
    for (const tstandardcase& c : standardcases) {
        tinstalled t(makerom(c.type, c.romcode, c.ramcode));
        ASSERT_TRUE(t.cart);
        EXPECT_EQ(t.cart->isstandardwrite(c.address, c.value), c.standard)
            << "type " << std::hex << int(c.type) << " address " << c.address << " value " << int(c.value);
    }
}

TEST(mbc, names) {
    const std::pair<uint8_t, const char*> names[] = {
        {0x00, "(no_MBC)"},   {0x08, "romram"}, {0x01, "MBC1"},        {0x05, "MBC2"},      {0x11, "MBC3"},
        {0x0F, "MBC3-timer"}, {0x19, "MBC5"},   {0x1C, "MBC5-rumble"}, {0xFC, "GB_Camera"},
    };
    for (auto [type, name] : names) {
        tinstalled t(makerom(type, 0, 0));
        ASSERT_TRUE(t.cart);
        EXPECT_EQ(t.cart->getname(), name);
    }
    EXPECT_EQ(yub::tcart().getname(), "(no_cart)");
}

} // namespace
