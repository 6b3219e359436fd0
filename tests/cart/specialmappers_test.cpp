// The special boards: bank switching read through the page table as the CPU reads, their save-state
// chunks (also hostile ones), and the debugger's view of remapped areas.
#include "cart/bung.h"
#include "cart/ems2.h"
#include "cart/mmm01.h"
#include "specialfixture.h"
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace carttest;

namespace {

using twrites = std::vector<std::pair<uint16_t, uint8_t>>;

// One row: writes made in order to a freshly started cartridge, then the banks expected in its
// three areas. The expected numbers are compared with what is read through the page table, not
// with the board's registers, so a register set correctly but not mapped also fails.
struct tbankcase {
    const char* name;
    tboard board;
    // Code 3 gives 256 KiB, which is 16 banks; code 6 gives 2 MiB, which is 128. The generic rows
    // need the larger image to reach bank 0x45.
    uint8_t romcode;
    twrites writes;
    int lowbank; // bank seen at 0x0000-0x3FFF
    int rombank; // bank seen at 0x4000-0x7FFF (openbus: reads 0xFF)
    int rambank; // bank seen at 0xA000-0xBFFF (openbus: disabled or missing)
};

// How some expected numbers arise. MMM01: the game starts at the written value plus 2, so 3 gives
// bank 5, bank 4 then means 5 + 4 = 9, and 0xFE + 2 wraps to 0. Bung: slot value 2 shows banks 4
// and 5; bank 256 lies past the 16 of the image and reads as open bus. Wisdom Tree: address 0x0003
// picks the fourth 32 KiB block, banks 6 and 7. Generic in MBC1 style: the low five bits of 0x25
// with 2 above them make 0x45.
const tbankcase bankcases[] = {
    // MMM01, 256 KiB: unlocked, only the game's start can be set; the first write to 0x0000-0x1FFF
    // locks the mapping with banks counted from that start.
    {"mmm01 after init", tboard::mmm01, 3, {}, 0, 1, openbus},
    {"mmm01 unlocked ignores other registers",
     tboard::mmm01,
     3,
     {{0x4000, 3}, {0x6000, 1}, {0x2000, 3}},
     0,
     1,
     openbus},
    {"mmm01 lock maps the game", tboard::mmm01, 3, {{0x2000, 3}, {0x0000, 0}}, 5, 6, openbus},
    {"mmm01 locked bank 0 is the game's bank 1",
     tboard::mmm01,
     3,
     {{0x2000, 3}, {0x0000, 0}, {0x2000, 0}},
     5,
     6,
     openbus},
    {"mmm01 locked bank counts from the game",
     tboard::mmm01,
     3,
     {{0x2000, 3}, {0x0000, 0}, {0x2000, 4}},
     5,
     9,
     openbus},
    {"mmm01 locked RAM", tboard::mmm01, 3, {{0x0000, 0}, {0x0000, 0x0A}, {0x4000, 2}}, 0, 1, 2},
    {"mmm01 start past the ROM wraps to its size",
     tboard::mmm01,
     3,
     {{0x2000, 0xFE}, {0x0000, 0}},
     0,
     1,
     openbus},

    // Sachen, 256 KiB.
    {"sachen after init", tboard::sachen, 3, {}, 0, 1, openbus},
    {"sachen bank 0 register", tboard::sachen, 3, {{0x0000, 4}}, 4, 5, openbus},
    {"sachen bank counts from bank 0", tboard::sachen, 3, {{0x0000, 4}, {0x2000, 3}}, 4, 7, openbus},
    {"sachen zero counts as one", tboard::sachen, 3, {{0x0000, 4}, {0x2000, 0}}, 4, 5, openbus},
    {"sachen 0x6000 ignored", tboard::sachen, 3, {{0x6000, 4}}, 0, 1, openbus},

    // Bung, 256 KiB image on an 8 MiB board.
    {"bung after init", tboard::bung, 3, {}, 0, 1, openbus},
    {"bung bank 0 selectable", tboard::bung, 3, {{0x2000, 0}}, 0, 0, openbus},
    {"bung low bank", tboard::bung, 3, {{0x2FFF, 5}}, 0, 5, openbus},
    {"bung ninth bit beyond the image", tboard::bung, 3, {{0x3000, 1}, {0x2000, 0}}, 0, openbus, openbus},
    {"bung game slot", tboard::bung, 3, {{0x0000, 0xC0}, {0xA000, 0xA3}, {0xA100, 0x02}}, 4, 5, openbus},
    {"bung game slot counts banks",
     tboard::bung,
     3,
     {{0x0000, 0xC0}, {0xA000, 0xA3}, {0xA100, 0x02}, {0x2000, 2}},
     4,
     6,
     openbus},
    {"bung RAM bank", tboard::bung, 3, {{0x0000, 0x0A}, {0x4000, 3}}, 0, 1, 3},
    {"bung RAM bank offset",
     tboard::bung,
     3,
     {{0x0000, 0xC0}, {0xA000, 0xA2}, {0xA100, 0x02}, {0x0000, 0x0A}, {0x5000, 1}},
     0,
     1,
     3},
    {"bung RAM lock",
     tboard::bung,
     3,
     {{0x0000, 0xC0}, {0xA000, 0xA0}, {0xA100, 0x00}, {0x0000, 0x0A}},
     0,
     1,
     openbus},
    {"bung RAM unlock",
     tboard::bung,
     3,
     {{0x0000, 0xC0}, {0xA000, 0xA0}, {0xA100, 0x00}, {0xA100, 0x80}, {0x0000, 0x0A}},
     0,
     1,
     0},

    // EMS, 256 KiB image on a 4 MiB board.
    {"ems bank", tboard::ems, 3, {{0x2000, 5}}, 0, 5, openbus},
    {"ems bank 0 selectable", tboard::ems, 3, {{0x2000, 0}}, 0, 0, openbus},
    {"ems configure moves the game",
     tboard::ems,
     3,
     {{0x1000, 0xA5}, {0x2000, 5}, {0x7000, 0}},
     4,
     5,
     openbus},
    {"ems 0x7000 needs configure", tboard::ems, 3, {{0x2000, 5}, {0x7000, 0}}, 0, 5, openbus},
    {"ems configure off",
     tboard::ems,
     3,
     {{0x1000, 0xA5}, {0x1000, 0x98}, {0x2000, 5}, {0x7000, 0}},
     0,
     5,
     openbus},
    {"ems bank ors the game's start",
     tboard::ems,
     3,
     {{0x1000, 0xA5}, {0x2000, 4}, {0x7000, 0}, {0x2000, 3}},
     4,
     7,
     openbus},
    {"ems RAM", tboard::ems, 3, {{0x0000, 0x0A}, {0x4000, 7}}, 0, 1, 7},
    {"ems decodes 2 KiB register windows", tboard::ems, 3, {{0x0800, 0x0A}, {0x2800, 5}}, 0, 1, openbus},

    // Wisdom Tree, 256 KiB: 32 KiB banks chosen by the address.
    {"wisdom tree after init", tboard::wisdomtree, 3, {}, 0, 1, openbus},
    {"wisdom tree fourth bank", tboard::wisdomtree, 3, {{0x0003, 0x55}}, 6, 7, openbus},
    {"wisdom tree address bits, not value", tboard::wisdomtree, 3, {{0x7FF1, 0x06}}, 2, 3, openbus},

    // HuC1, 256 KiB, 32 KiB RAM.
    // Disabled RAM reads 0x01 on the HuC boards: no bank tag (-1).
    {"huc1 bank", tboard::huc1, 3, {{0x2000, 5}}, 0, 5, -1},
    {"huc1 bank 0 selects 1", tboard::huc1, 3, {{0x2000, 5}, {0x2000, 0}}, 0, 1, -1},
    {"huc1 RAM bank", tboard::huc1, 3, {{0x0000, 0x0A}, {0x4000, 2}}, 0, 1, 2},
    {"huc1 0x6000 changes nothing", tboard::huc1, 3, {{0x6000, 1}, {0x4000, 1}, {0x0000, 0x0A}}, 0, 1, 1},

    // HuC3.
    {"huc3 bank", tboard::huc3, 3, {{0x2000, 5}}, 0, 5, -1},
    {"huc3 RAM bank", tboard::huc3, 3, {{0x0000, 0x0A}, {0x4000, 3}}, 0, 1, 3},

    // MBC7 (its RAM area is the EEPROM and the sensor: tested on their own).
    {"mbc7 bank", tboard::mbc7, 3, {{0x2000, 5}}, 0, 5, openbus},
    {"mbc7 bank 0 selectable", tboard::mbc7, 3, {{0x2000, 0}}, 0, 0, openbus},

    // Generic, 2 MiB: RAM always on; two banking styles.
    {"generic RAM on from the start", tboard::generic, 6, {}, 0, 1, 0},
    {"generic RAM cannot be disabled", tboard::generic, 6, {{0x0000, 0x00}}, 0, 1, 0},
    {"generic 8-bit bank", tboard::generic, 6, {{0x2000, 0x45}}, 0, 0x45, 0},
    {"generic bank 0 selects 1", tboard::generic, 6, {{0x2000, 0}}, 0, 1, 0},
    {"generic RAM bank", tboard::generic, 6, {{0x4000, 2}}, 0, 1, 2},
    {"generic MBC1 style", tboard::generic, 6, {{0x6000, 0}, {0x2000, 0x25}, {0x4000, 2}}, 0, 0x45, 0},
    {"generic back to plain style", tboard::generic, 6, {{0x6000, 0}, {0x6000, 1}, {0x4000, 2}}, 0, 1, 2},
};

class specialbanks : public testing::TestWithParam<tbankcase> {};

TEST_P(specialbanks, mapsexpectedbanks) {
    const tbankcase& c = GetParam();
    tinstalled t(boardrom(c.board, c.romcode));
    // ASSERT, because the lines below use the cartridge; the messages say why none was made.
    ASSERT_TRUE(t.cart) << t.messages;
    // The order matters: on several boards one write decides what the next one means, as the lock
    // on MMM01 or the configure mode on EMS.
    for (auto [a, v] : c.writes) t.write(a, v);
    EXPECT_EQ(t.bankat(0x0000, 4, 0x4000), c.lowbank);
    EXPECT_EQ(t.rombank(), c.rombank);
    EXPECT_EQ(t.rambank(), c.rambank);
    // An empty text means that each directly mapped page lies inside its image. Correct tags alone
    // would not show a page that starts inside and runs past the end.
    EXPECT_EQ(pagesoutside(t.pages, *t.cart), "");
}

INSTANTIATE_TEST_SUITE_P(special, specialbanks, testing::ValuesIn(bankcases), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "ems bank" becomes ems_bank.
    // Two rows whose names differ only in other characters would collide.
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(special, resetreturnstobank0butmmm01keepsthegamestart) {
    tinstalled e(boardrom(tboard::ems));
    // Bank 5 moves the game to bank 4, the even bank of its pair, so both areas are away from
    // their start values before the reset.
    for (auto [a, v] : twrites{{0x1000, 0xA5}, {0x2000, 5}, {0x7000, 0}}) e.write(a, v);
    e.cart->init();
    EXPECT_EQ(e.bankat(0x0000, 4, 0x4000), 0);
    EXPECT_EQ(e.rombank(), 1);
    e.write(0x7000, 0); // configure mode is gone too
    EXPECT_EQ(e.bankat(0x0000, 4, 0x4000), 0);

    tinstalled m(boardrom(tboard::mmm01));
    m.write(0x2000, 3);
    m.write(0x0000, 0);
    m.cart->init();
    EXPECT_EQ(m.bankat(0x0000, 4, 0x4000), 0) << "unlocked again";
    // Locks again without setting a start. The 5 can only come from the value 3 written before the
    // reset (3 + 2).
    m.write(0x0000, 0);
    EXPECT_EQ(m.bankat(0x0000, 4, 0x4000), 5) << "the start set before the reset is kept";
}

TEST(special, sachenshowsbank0startat0x0100) {
    tinstalled t(boardrom(tboard::sachen));
    // Bank 0's tag is 00 00 00 A5 at 0x0000; 0x0100-0x01FF show 0x0000-0x00FF.
    EXPECT_EQ(t.read(0x0104), 0x00) << "0x0104 shows 0x0004, not the header there";
    EXPECT_EQ(t.read(0x0103), 0xA5);
    // Chooses bank 6 for the lower area. 0x0100 now repeats the first byte of bank 6, its tag 6,
    // and 0x0103 the fourth, 0xA5.
    t.write(0x0000, 6);
    EXPECT_EQ(t.read(0x0100), 6);
    EXPECT_EQ(t.read(0x0103), 0xA5);
    // The repeated stretch ends at 0x01FF. If it went on, this would read the tag 6 again.
    EXPECT_EQ(t.read(0x0200), 0x00);
    // Bank -1 asks for whatever is mapped at the moment; the next line names bank 6 itself. Both
    // must show the repeated bytes.
    EXPECT_EQ(t.cart->debugreadrom(-1, 0x0100), 6) << "the debugger sees what the CPU sees";
    EXPECT_EQ(t.cart->debugreadrom(6, 0x0103), 0xA5);
}

TEST(special, multicartramwritesreachtheselectedbank) {
    tinstalled t(boardrom(tboard::bung));
    t.write(0x0000, 0x0A);
    t.write(0x4000, 9);
    t.write(0xB123, 0x5A);
    // 0xB123 lies 0x1123 into the RAM area, so with bank 9 the byte lands at 0x12000 + 0x1123 =
    // 0x13123. That is past the 32 KiB of the header's RAM code: the board has its own, larger
    // RAM.
    EXPECT_EQ(t.cart->ram()[9 * 0x2000 + 0x1123], 0x5A);
    // In menu mode the RAM area is the control registers: nothing reaches the RAM.
    t.write(0x0000, 0xC0);
    t.write(0xB123, 0x11);
    // The byte still holds the value from before. Had the write gone through, it would be 0x11.
    EXPECT_EQ(t.cart->ram()[9 * 0x2000 + 0x1123], 0x5A);
}

TEST(special, hucramdisabledreadsone) {
    for (tboard b : {tboard::huc1, tboard::huc3}) {
        yub::tcartsettings s;
        s.EmulateSramD = false; // the HuC boards obey a disable whatever the setting says
        tinstalled t(boardrom(b), &s);
        t.write(0x0000, 0x0A);
        // The enabled RAM has to read 0 first; otherwise the 1 after the disable could simply be
        // what the RAM holds.
        EXPECT_EQ(t.read(0xA000), 0x00);
        t.write(0x0000, 0x00);
        EXPECT_EQ(t.read(0xA000), 0x01);
        // The last address of the area, so the value is not tied to the first page or the first
        // byte.
        EXPECT_EQ(t.read(0xBFFF), 0x01);
        EXPECT_EQ(t.cart->debugreadram(0, 0xA000, false), 0x01) << "the debugger sees what the CPU sees";
    }
}

TEST(special, debuggerreadsthegamesbankat0x0000) {
    tinstalled t(boardrom(tboard::ems));
    // With bank 6 selected in configure mode, the write to 0x7000 puts bank 6 at 0x0000, where a
    // debugger that assumed bank 0 would show the wrong bytes.
    for (auto [a, v] : twrites{{0x1000, 0xA5}, {0x2000, 6}, {0x7000, 0}}) t.write(a, v);
    // The addresses cover both halves, including the edges 0x3FFF and 0x4000 and the tag bytes at
    // 0x0003 and 0x7003, where a wrong bank shows.
    for (uint16_t a : {0x0000, 0x0003, 0x1000, 0x3FFF, 0x4000, 0x7003}) {
        EXPECT_EQ(t.cart->debugreadrom(-1, a), t.read(a)) << std::hex << a;
        // The same byte asked for by number: the bank that getbank reports for an address must
        // lead debugreadrom to what the CPU reads there.
        EXPECT_EQ(t.cart->debugreadrom(t.cart->getbank(a), a), t.read(a)) << std::hex << a;
    }
    EXPECT_EQ(t.cart->getbank(0x0000), 6);
    // setbank takes effect at once, without a write by the program: the next read through the
    // pages shows bank 2.
    t.cart->setbank(0x0000, 2);
    EXPECT_EQ(t.bankat(0x0000, 4, 0x4000), 2);
}

// One write and the answer expected from isstandardwrite. The write is only judged; the test does
// not carry it out.
struct tstandardcase {
    tboard board;
    uint16_t address;
    uint8_t value;
    bool standard;
};

// Many rows come in pairs on both sides of a limit: EMS RAM bank 15 passes and 16 does not,
// generic bank 0x7F passes and 0x80 does not. On Wisdom Tree the address is what counts, so 0x0007
// passes and 0x0008 does not, with the same value.
const tstandardcase standardcases[] = {
    {tboard::ems, 0x0000, 0x0A, true},     {tboard::ems, 0x0800, 0x0A, false},
    {tboard::ems, 0x1000, 0xA5, true},     {tboard::ems, 0x1000, 0x00, false},
    {tboard::ems, 0x2000, 0xFF, true},     {tboard::ems, 0x7000, 0x12, true},
    {tboard::ems, 0x4000, 15, true},       {tboard::ems, 0x4000, 16, false},
    {tboard::wisdomtree, 0x0007, 0, true}, {tboard::wisdomtree, 0x0008, 0, false},
    {tboard::huc1, 0x2000, 0x1F, false},   {tboard::huc1, 0x2000, 0x0F, true},
    {tboard::generic, 0x2000, 0x7F, true}, {tboard::generic, 0x2000, 0x80, false},
    {tboard::generic, 0x4000, 3, true},    {tboard::generic, 0x4000, 4, false},
    {tboard::generic, 0x6000, 1, true},    {tboard::mbc7, 0x4000, 0x40, true},
    {tboard::mbc7, 0x4000, 0x08, false},   {tboard::mbc7, 0x2000, 0x0F, true},
    {tboard::mbc7, 0x2000, 0x10, false},   {tboard::mmm01, 0x2000, 1, true},
    {tboard::sachen, 0x2000, 1, true},     {tboard::huc3, 0x0000, 0x0B, true},
    {tboard::huc3, 0x0000, 0x0E, true},    {tboard::huc3, 0x0000, 0x0F, false},
    {tboard::huc3, 0x2000, 0x0F, true},    {tboard::bung, 0x2000, 1, true},
};

TEST(special, isstandardwrite) {
    for (const tstandardcase& c : standardcases) {
        // A new cartridge for each row, so no row depends on another. The generic board gets 2
        // MiB, whose last bank is 0x7F, as its rows expect.
        tinstalled t(boardrom(c.board, c.board == tboard::generic ? 6 : 3));
        ASSERT_TRUE(t.cart);
        // The value is printed through int, since a uint8_t would go to the stream as a character.
        EXPECT_EQ(t.cart->isstandardwrite(c.address, c.value), c.standard)
            << t.cart->getname() << std::hex << " address " << c.address << " value " << int(c.value);
    }
}

TEST(special, names) {
    const std::pair<tboard, const char*> names[] = {
        {tboard::mmm01, "MMM01"},
        {tboard::sachen, "Sachen"},
        {tboard::bung, "bung"},
        {tboard::ems, "EMS"},
        {tboard::huc1, "HuC1"},
        {tboard::huc3, "HuC3"},
        {tboard::wisdomtree, "wisdomtree"},
        {tboard::mbc7, "MBC7"},
        {tboard::generic, "pdrom"},
    };
    for (auto [b, name] : names) {
        // The board is not named to the cartridge: it is picked by the header bytes that boardrom
        // writes. A wrong name can therefore also mean that another board was chosen.
        tinstalled t(boardrom(b));
        ASSERT_TRUE(t.cart);
        EXPECT_EQ(t.cart->getname(), name);
    }
}

// --- save states -----------------------------------------------------------------------------

struct tstatecase {
    const char* name;
    tboard board;
    // The writes that bring the board into the state to be saved, made in order from a fresh
    // start.
    twrites writes;
};

// The writes leave registers away from their start values, some in the middle of a sequence. The
// second MMM01 row has a start set but not yet locked, and the Bung row ends with a register
// chosen by 0xA000 and no value written to 0xA100.
const tstatecase statecases[] = {
    {"mmm01", tboard::mmm01, {{0x2000, 3}, {0x0000, 0}, {0x0000, 0x0A}, {0x2000, 2}, {0x4000, 2}}},
    {"mmm01 unlocked with a start", tboard::mmm01, {{0x2000, 4}}},
    {"sachen", tboard::sachen, {{0x0000, 6}, {0x2000, 3}}},
    {"bung",
     tboard::bung,
     {{0x0000, 0xC0},
      {0xA000, 0xA2},
      {0xA100, 0x03},
      {0xA000, 0xA3},
      {0xA100, 1},
      {0x0000, 0xC0},
      {0xA000, 0xA0}}},
    {"ems",
     tboard::ems,
     {{0x1000, 0xA5}, {0x2000, 6}, {0x7000, 0}, {0x2000, 9}, {0x0000, 0x0A}, {0x4000, 5}}},
    {"wisdom tree", tboard::wisdomtree, {{0x0002, 0}}},
    {"huc1", tboard::huc1, {{0x2000, 9}, {0x0000, 0x0A}, {0x4000, 3}}},
    {"huc3",
     tboard::huc3,
     {{0x2000, 9}, {0x0000, 0x0B}, {0xA000, 0x42}, {0xA000, 0x57}, {0xA000, 0x10}, {0x0000, 0x0C}}},
    {"mbc7",
     tboard::mbc7,
     {{0x2000, 9}, {0x0000, 0x0A}, {0x4000, 0x40}, {0xA080, 0x00}, {0xA080, 0x80}, {0xA080, 0xC2}}},
    {"generic", tboard::generic, {{0x6000, 0}, {0x2000, 0x05}, {0x4000, 1}}},
};

// Everything the CPU can see of the cartridge.
std::vector<uint8_t> visible(const tinstalled& t) {
    std::vector<uint8_t> v;
    // A sample, not every byte: steps of 0x7F and 0x3F give 259 and 131 reads. The gap from 0x8000
    // to 0x9FFF is video memory, which is not the cartridge's.
    for (uint32_t a = 0; a < 0x8000; a += 0x7F) v.push_back(t.read(uint16_t(a)));
    for (uint32_t a = 0xA000; a < 0xC000; a += 0x3F) v.push_back(t.read(uint16_t(a)));
    return v;
}

TEST(specialstate, roundtrip) {
    for (const tstatecase& c : statecases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rom = boardrom(c.board, c.board == tboard::generic ? 6 : 3);
        tinstalled a(rom);
        for (auto [addr, v] : c.writes) a.write(addr, v);
        // Saved before visible reads from this cartridge, so the state is exactly what the writes
        // left.
        const std::vector<uint8_t> state = savechunks(*a.cart);

        tinstalled b(rom);
        // The second cartridge must not stand at its start values. A register that the loader
        // forgot would then look right by chance wherever the saved value is the start value.
        b.write(0x2000, 2); // a fresh machine somewhere else: the state decides
        b.write(0x0000, 0x0A);
        loadchunks(*b.cart, state);
        EXPECT_EQ(visible(b), visible(a));
        // Also finds what the samples above cannot show, such as a start that is pending but not
        // yet mapped.
        EXPECT_EQ(savechunks(*b.cart), state) << "a loaded state saves as it was";
        EXPECT_EQ(pagesoutside(b.pages, *b.cart), "");
    }
}

// A state whose bank values are far out of range (a damaged or crafted file) maps nothing outside
// the images, and reading the whole cartridge area stays inside them too.
TEST(specialstate, hostilebanksstayinsidetheimage) {
    // Chunks with contents no normal run would save, given to each board and not just to the one
    // they are named after. A board thus also meets chunks that are not its own.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> blobs = {
        {"bung_rambank", {0xFF}},
        {"bung_mode", {0x01}},
        {"ems_lastwritten", {0xFF}},
        {"huc3_clock", std::vector<uint8_t>(3 + 256 + 12, 0xFF)},
        {"mbc7_eeprom", std::vector<uint8_t>(12, 0xFF)},
    };
    for (const tstatecase& c : statecases) {
        SCOPED_TRACE(c.name);
        // The largest 32-bit number, a negative one, one in between, and 512, the first value that
        // does not fit in nine bits. None of them is a bank of a 16-bank or a 128-bank image.
        for (int32_t bad : {0x7FFFFFFF, -1, 0x12345, 512}) {
            const std::vector<uint8_t> rom = boardrom(c.board, c.board == tboard::generic ? 6 : 3);
            tinstalled a(rom);
            for (auto [addr, v] : c.writes) a.write(addr, v);
            // Starts from a valid state, so the other chunks are present and the bad values
            // replace the good ones when the chunks are applied in order.
            std::vector<uint8_t> state = savechunks(*a.cart);
            for (const char* name : {"ROMB", "SRMB", "rombank0", "mmm01_pendingbank0"})
                addint(state, name, bad, 4);
            for (const auto& [name, data] : blobs) addchunk(state, name, data);
            // The bank chunks come again after the flags, as a state could order them.
            addint(state, "rombank0", bad, 4);
            addint(state, "ROMB", bad, 4);

            tinstalled b(rom);
            loadchunks(*b.cart, state);
            // Checked before any read, so a page outside its image is reported by number here
            // before the loop below follows it.
            EXPECT_EQ(pagesoutside(b.pages, *b.cart), "") << bad;
            EXPECT_LE(b.cart->rombank, b.cart->rombankmask);
            // Only boards built on tcartmbcbank0 can move the bank at 0x0000; for others the cast
            // gives null and there is nothing to compare.
            if (auto* m = dynamic_cast<yub::tcartmbcbank0*>(b.cart.get())) {
                EXPECT_LE(m->rombank0, m->rombankmask);
            }
            if (auto* m = dynamic_cast<yub::tcartbung*>(b.cart.get())) {
                // The offset comes from a chunk too and is kept within 0 to 15.
                EXPECT_LE(m->rambankoffset, 15);
            }
            // Every byte of the area, through the pages and the handlers (the sanitizer build checks
            // each access), and the debugger's view agrees with it.
            for (uint32_t addr = 0; addr < 0xC000; ++addr)
                if (addr < 0x8000 || addr >= 0xA000) (void)b.read(uint16_t(addr));
            // The first and last address of each 16 KiB half, and 0x0150 inside the first. With
            // bank -1 the debugger uses the loaded bank values itself, so this is also a test of
            // its own limits.
            for (uint16_t addr : {0x0000, 0x0150, 0x3FFF, 0x4000, 0x7FFF})
                EXPECT_EQ(b.cart->debugreadrom(-1, addr), b.read(addr)) << std::hex << addr;
            // Banks named outright, two of them far past a 16-bank image. The results are dropped,
            // since what counts is that each read stays inside the image.
            for (int bank : {0, 1, 255, 0x7FFFFFFF}) (void)b.cart->debugreadrom(bank, 0x4000);
            // The board still switches banks normally afterwards.
            b.cart->init();
            // The bad values do not outlive a reset: bank 1 is back at 0x4000, as in the rows for
            // a fresh start.
            EXPECT_EQ(b.rombank(), 1);
        }
    }
}

} // namespace
