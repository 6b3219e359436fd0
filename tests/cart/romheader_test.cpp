// The header check: its messages, the mapper it chooses, and the console mode chosen at reset.
#include "cartfixture.h"
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace carttest;
using yub::tmapper;

namespace {

// Closing line after a failed logo or header checksum; the other complaints in the tables below
// end in wouldntcare. A failed logo also ends in the milder line once the sachen signature has
// been recognised.
const char* const wouldnotwork = "This rom would not work on a real gameboy.";
const char* const wouldntcare = "A real gameboy wouldn't care.";

// The cartridge is destroyed when this returns, so made reports just whether one was created;
// tests that look at its fields call checkromheader themselves. Note that settings and mapper
// stand in the opposite order in checkromheader.
std::string check(const std::vector<uint8_t>& rom, tmapper* mapper = nullptr,
                  const yub::tcartsettings* s = nullptr, bool* made = nullptr) {
    std::string m;
    auto cart = yub::checkromheader(rom.data(), rom.size(), m, s, mapper);
    if (made) *made = cart != nullptr;
    return m;
}

// Joins the expected messages with addloadmessage, so the cases need not spell out the separator.
// Two entries give "first\r\nsecond", with nothing after the last one.
std::string lines(std::initializer_list<const char*> l) {
    std::string s;
    for (const char* x : l) yub::addloadmessage(s, x);
    return s;
}

TEST(romheader, cleanromhasnomessages) {
    for (uint8_t type : {0x00, 0x01, 0x03, 0x13, 0x1B}) {
        bool made = false;
        // Types 0x03, 0x13 and 0x1B have RAM and get RAM size code 2, the others get 0. With a
        // size that contradicts the type, the RAM mismatch message would appear and the text would
        // not be empty.
        EXPECT_EQ(check(makerom(type, 0, type == 0x03 || type == 0x13 || type == 0x1B ? 2 : 0), nullptr,
                        nullptr, &made),
                  "");
        EXPECT_TRUE(made);
    }
}

struct tmessagecase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change; // applied before the checksums are fixed
    // False for the cases that damage a checksum themselves, since recomputing the sums would undo
    // the damage.
    bool fixsums;
    std::string expected;
};

// The order in lines() is the order the check must report in. Flipping 0x14D gives two messages
// because the global checksum also sums that byte, while 0x14F belongs to the global checksum
// itself and disturbs nothing else. A second fault is avoided where one message is wanted: the 64
// KiB image sets size code 1 (32 KiB << 1), so that the size still matches and just the missing
// MBC is reported.
const tmessagecase messagecases[] = {
    {"logo", [](auto& r) { r[0x110] ^= 1; }, true, lines({"Logo check fails.", wouldnotwork})},
    {"header checksum", [](auto& r) { r[0x14D] ^= 1; }, false,
     lines({"Header checksum fails.", "ROM checksum fails.", wouldnotwork})},
    {"global checksum only", [](auto& r) { r[0x14F] ^= 1; }, false,
     lines({"ROM checksum fails.", wouldntcare})},
    {"size mismatch", [](auto& r) { r.resize(0x6000); }, true,
     lines({"Rom size in header does not match actual rom size.", wouldntcare})},
    {"unsupported rom size", [](auto& r) { r[0x148] = 0x09; }, true,
     lines({"Unsupported ROM size", "Rom size in header does not match actual rom size.", wouldntcare})},
    {"unknown type", [](auto& r) { r[0x147] = 0x2A, r[0x149] = 2; }, true,
     lines({"Unsupported cart type: 2A", wouldntcare})},
    {"RAM size without RAM", [](auto& r) { r[0x147] = 0x01, r[0x149] = 2; }, true,
     lines({"RAM size and cart type \"has RAM\" do not match.", wouldntcare})},
    {"RAM flag without size", [](auto& r) { r[0x147] = 0x02; }, true,
     lines({"RAM size and cart type \"has RAM\" do not match.", wouldntcare})},
    {"MBC2 has internal RAM", [](auto& r) { r[0x147] = 0x05; }, true, ""},
    {"unsupported RAM size", [](auto& r) { r[0x147] = 0x03, r[0x149] = 7; }, true,
     lines({"Unsupported RAM size", wouldntcare})},
    {"no MBC on 64 KiB", [](auto& r) { r.resize(0x10000), r[0x148] = 1; }, true,
     lines({"Header says to use no MBC but rom size requires MBC", wouldntcare})},
    {"sachen signature clears the mark",
     [](auto& r) { r[0x104] = 0x7C, r[0x105] = 0xE7, r[0x106] = 0xC0, r[0x108] = 0x17; }, true,
     lines({"Logo check fails.", "Detected sachen rom, emulating sachen mapper", wouldntcare})},
};

TEST(romheader, messages) {
    for (const tmessagecase& c : messagecases) {
        std::vector<uint8_t> rom = makerom(0x00, 0, 0);
        c.change(rom);
        // Must come after the change: both sums cover the edited bytes, and a stale sum would add
        // messages the case does not expect.
        if (c.fixsums) fixchecksums(rom);
        bool made = false;
        EXPECT_EQ(check(rom, nullptr, nullptr, &made), c.expected) << c.name;
        EXPECT_TRUE(made) << c.name;
    }
}

TEST(romheader, shortimagegivesnocartridge) {
    std::vector<uint8_t> rom = makerom(0x00, 0, 0);
    // The header ends at 0x14F inclusive, so 0x150 bytes are needed and this image is one short.
    // No closing line follows this message.
    rom.resize(0x14F);
    // Starts as true so that the false expected below must have been written by the call.
    bool made = true;
    EXPECT_EQ(check(rom, nullptr, nullptr, &made), "Rom too small to contain a complete header.");
    EXPECT_FALSE(made);
}

TEST(romheader, existingmessagesbringtheclosingline) {
    std::vector<uint8_t> rom = makerom(0x00, 0, 0);
    // Text already in the string is kept and counts as a complaint: the header is clean, yet the
    // closing line is added. The loader's crc32 warning gets its second line this way.
    std::string m = "crc32 check fails.";
    auto cart = yub::checkromheader(rom.data(), rom.size(), m);
    EXPECT_EQ(m, lines({"crc32 check fails.", wouldntcare}));
}

// With PDCartMode set, a type 0x03 image that would otherwise get mbc1 is given the generic
// mapper, and its RAM size no longer comes from the header.
TEST(romheader, troubleshootingmode) {
    yub::tcartsettings s;
    s.PDCartMode = true;
    tmapper m{};
    std::vector<uint8_t> rom = makerom(0x03, 0, 2);
    std::string text;
    auto cart = yub::checkromheader(rom.data(), rom.size(), text, &s, &m);
    EXPECT_EQ(m, tmapper::generic);
    // 128 KiB, although RAM size code 2 in the header states 8 KiB.
    EXPECT_EQ(cart->ramsize, 0x20000u);
    EXPECT_NE(text.find("Running in broken rom cart troubleshooting mode."), std::string::npos);
    // Clocks, rumble, HuC and the camera keep their controller.
    for (uint8_t type : {0x0F, 0x1C, 0xFF, 0xFC}) {
        rom = makerom(type, 0, 0);
        // Searches for the one word instead of comparing the whole text, because RAM size 0 can
        // bring other messages for types that have RAM.
        EXPECT_EQ(check(rom, &m, &s).find("troubleshooting"), std::string::npos) << int(type);
    }
}

TEST(romheader, wisdomtreesignature) {
    // The character between the two words may be a space or a zero byte; both must be recognised.
    for (char sep : {' ', '\0'}) {
        std::vector<uint8_t> rom = makerom(0x00, 0, 0, 0x10000);
        const char text[] = "WISDOM?TREE";
        // Copies the 11 letters without the terminator, flush with the end of the image. This is
        // the last place the text can fit, so a search that stops one byte early would miss it.
        std::copy(text, text + 11, rom.end() - 11);
        // Replaces the question mark: it is at index 6 of 11, which is 5 bytes before the end.
        rom[rom.size() - 5] = uint8_t(sep);
        fixchecksums(rom);
        tmapper m{};
        const std::string msg = check(rom, &m);
        EXPECT_EQ(m, tmapper::wisdomtree);
        EXPECT_NE(msg.find("Detected wisdom tree rom, emulating wisdom tree mapper"), std::string::npos);
    }
    std::vector<uint8_t> rom = makerom(0x00, 0, 0, 0x10000);
    // The near miss: with an underscore the text is no signature, and a 64 KiB image with type
    // 0x00 falls back to generic.
    const char text[] = "WISDOM_TREE";
    std::copy(text, text + 11, rom.begin() + 0x9000);
    fixchecksums(rom);
    tmapper m{};
    check(rom, &m);
    EXPECT_EQ(m, tmapper::generic);
}

struct tmappercase {
    uint8_t type;
    tmapper mapper;
    uint32_t ramsize; // with RAM size code 3 (32 KiB) in the header
    bool battery;
};

// RAM size code 3 is in the header for every row, so a ramsize of 0 shows that a type without RAM
// overrides the stated size. For example 0x0F keeps its battery for the clock but gets no RAM,
// while 0x10 gets 0x8000. The unknown type 0x20 keeps the stated RAM and has no battery.
const tmappercase mappercases[] = {
    {0x00, tmapper::mbcbase, 0, false},
    {0x01, tmapper::mbc1, 0, false},
    {0x02, tmapper::mbc1, 0x8000, false},
    {0x03, tmapper::mbc1, 0x8000, true},
    {0x05, tmapper::mbc2, 0x8000, false},
    {0x06, tmapper::mbc2, 0x8000, true},
    {0x08, tmapper::romram, 0x8000, false},
    {0x09, tmapper::romram, 0x8000, true},
    {0x0B, tmapper::mmm01, 0, false},
    {0x0C, tmapper::mmm01, 0x8000, false},
    {0x0D, tmapper::mmm01, 0x8000, true},
    {0x0F, tmapper::mbc3timer, 0, true},
    {0x10, tmapper::mbc3timer, 0x8000, true},
    {0x11, tmapper::mbc3, 0, false},
    {0x12, tmapper::mbc3, 0x8000, false},
    {0x13, tmapper::mbc3, 0x8000, true},
    {0x19, tmapper::mbc5, 0, false},
    {0x1A, tmapper::mbc5, 0x8000, false},
    {0x1B, tmapper::mbc5, 0x8000, true},
    {0x1C, tmapper::mbc5rumble, 0, false},
    {0x1D, tmapper::mbc5rumble, 0x8000, false},
    {0x1E, tmapper::mbc5rumble, 0x8000, true},
    {0x22, tmapper::mbc7, 0x8000, true},
    {0xBE, tmapper::bung, 0x8000, true},
    {0xFC, tmapper::camera, 0x8000, true},
    {0xFE, tmapper::huc3, 0x8000, true},
    {0xFF, tmapper::huc1, 0x8000, true},
    {0x20, tmapper::generic, 0x8000, false},
};

TEST(romheader, mapperchoice) {
    for (const tmappercase& c : mappercases) {
        std::vector<uint8_t> rom = makerom(c.type, 0, 3);
        // Filled but not compared: types without RAM contradict size code 3 and so produce a
        // mismatch message here.
        std::string m;
        tmapper chosen{};
        auto cart = yub::checkromheader(rom.data(), rom.size(), m, nullptr, &chosen);
        // Ends the whole test on a null cartridge, since the lines below dereference it.
        ASSERT_TRUE(cart);
        EXPECT_EQ(chosen, c.mapper) << std::hex << int(c.type) << " got " << yub::mapperclassname(chosen);
        EXPECT_EQ(cart->ramsize, c.ramsize) << std::hex << int(c.type);
        EXPECT_EQ(cart->battery, c.battery) << std::hex << int(c.type);
        EXPECT_EQ(cart->romsize, rom.size());
    }
}

// Boards recognised by more than the type byte: 0xC0 or 0x1B together with a certain value at
// 0x14A, or an exact title. Byte 0x14A and the title are covered by the header checksum, so the
// sums are fixed after each edit.
TEST(romheader, specialboardsbyheaderbytes) {
    std::vector<uint8_t> rom = makerom(0xC0, 0, 0);
    rom[0x14A] = 0xD1;
    fixchecksums(rom);
    tmapper m{};
    check(rom, &m);
    EXPECT_EQ(m, tmapper::wisdomtree);
    rom = makerom(0x1B, 0, 3);
    rom[0x14A] = 0xE1;
    fixchecksums(rom);
    check(rom, &m);
    EXPECT_EQ(m, tmapper::ems2);
    for (const char* title : {"EMSMENU", "GB16M"}) {
        rom = makerom(0x19, 0, 0);
        // Clears the 15 bytes 0x134 to 0x142 first; the title counts only when zeros follow it.
        std::fill(rom.begin() + 0x134, rom.begin() + 0x143, 0);
        std::copy(title, title + strlen(title), rom.begin() + 0x134);
        fixchecksums(rom);
        check(rom, &m);
        EXPECT_EQ(m, tmapper::ems2) << title;
        // The last of the 15 cleared bytes. One stray letter there, far behind the title, is
        // enough to make the image a plain MBC5 again.
        rom[0x142] = 'X';
        fixchecksums(rom);
        check(rom, &m);
        EXPECT_EQ(m, tmapper::mbc5) << title << " with more title";
    }
}

// The board signatures in the order the check tries them, with near misses that must fall through
// to the header's cartridge type; the object made is the board's own class.
struct tdetectcase {
    const char* name;
    uint8_t type;
    size_t length;
    // May be empty when the type byte alone decides; the test asks before it calls.
    std::function<void(std::vector<uint8_t>&)> change;
    tmapper mapper;
    const char* cartname;
};

// Skips 0x107, which is not part of the signature. The bytes lie inside the logo, so an image with
// this signature fails the logo check as well.
void sachensignature(std::vector<uint8_t>& r) {
    r[0x104] = 0x7C, r[0x105] = 0xE7, r[0x106] = 0xC0, r[0x108] = 0x17;
}
// Needs at + 11 to be no more than the image size; the separator replaces the question mark at
// index 6.
void wisdomtext(std::vector<uint8_t>& r, size_t at, char sep) {
    const char text[] = "WISDOM?TREE";
    std::copy(text, text + 11, r.begin() + long(at));
    r[at + 6] = uint8_t(sep);
}
// Takes at most 15 characters: a longer title would run into the colour flag at 0x143.
void title(std::vector<uint8_t>& r, const char* t) {
    std::fill(r.begin() + 0x134, r.begin() + 0x143, 0);
    std::copy(t, t + strlen(t), r.begin() + 0x134);
}

// The wisdom tree text counts just for type 0x00 in an image above 32 KiB: with type 0x19 it stays
// MBC5, and at 32 KiB it stays without a controller. Sachen and the ems title win over a valid
// type byte, as the rows with 0xFF and 0xFC show. Moving a check in the chain can therefore change
// the board chosen for an image that fits two rules.
const tdetectcase detectcases[] = {
    {"sachen signature beats the type byte", 0xFF, 0x8000, sachensignature, tmapper::sachen, "Sachen"},
    {"sachen needs all four bytes", 0x00, 0x8000, [](auto& r) { sachensignature(r), r[0x108] = 0x18; },
     tmapper::mbcbase, "(no_MBC)"},
    {"wisdom tree text in a large no-MBC image", 0x00, 0x10000, [](auto& r) { wisdomtext(r, 0x8000, ' '); },
     tmapper::wisdomtree, "wisdomtree"},
    {"wisdom tree text at the very end", 0x00, 0x10000, [](auto& r) { wisdomtext(r, r.size() - 11, 0); },
     tmapper::wisdomtree, "wisdomtree"},
    {"wisdom tree text in a 32 KiB image", 0x00, 0x8000, [](auto& r) { wisdomtext(r, 0x4000, ' '); },
     tmapper::mbcbase, "(no_MBC)"},
    {"wisdom tree text with a cartridge type", 0x19, 0x10000, [](auto& r) { wisdomtext(r, 0x8000, ' '); },
     tmapper::mbc5, "MBC5"},
    {"wisdom tree text with another separator", 0x00, 0x10000, [](auto& r) { wisdomtext(r, 0x8000, '-'); },
     tmapper::generic, "pdrom"},
    {"wisdom tree header bytes", 0xC0, 0x8000, [](auto& r) { r[0x14A] = 0xD1; }, tmapper::wisdomtree,
     "wisdomtree"},
    {"type 0xC0 alone is unknown", 0xC0, 0x8000, [](auto& r) { r[0x14A] = 0xD0; }, tmapper::generic, "pdrom"},
    {"ems header bytes", 0x1B, 0x8000, [](auto& r) { r[0x14A] = 0xE1; }, tmapper::ems2, "EMS"},
    {"ems destination byte needs type 0x1B", 0x1A, 0x8000, [](auto& r) { r[0x14A] = 0xE1; }, tmapper::mbc5,
     "MBC5"},
    {"ems menu title beats the camera", 0xFC, 0x8000, [](auto& r) { title(r, "EMSMENU"); }, tmapper::ems2,
     "EMS"},
    {"ems title must end in zeros", 0x19, 0x8000, [](auto& r) { title(r, "GB16MX"); }, tmapper::mbc5, "MBC5"},
    {"huc1", 0xFF, 0x8000, nullptr, tmapper::huc1, "HuC1"},
    {"huc3", 0xFE, 0x8000, nullptr, tmapper::huc3, "HuC3"},
    {"mmm01", 0x0B, 0x8000, nullptr, tmapper::mmm01, "MMM01"},
    {"bung", 0xBE, 0x8000, nullptr, tmapper::bung, "bung"},
    {"mbc7", 0x22, 0x8000, nullptr, tmapper::mbc7, "MBC7"},
    {"unknown type is generic", 0x2A, 0x8000, nullptr, tmapper::generic, "pdrom"},
    {"no MBC on a large image is generic", 0x00, 0x20000, nullptr, tmapper::generic, "pdrom"},
};

TEST(romheader, detectsspecialboards) {
    for (const tdetectcase& c : detectcases) {
        std::vector<uint8_t> rom = makerom(c.type, 0, 0, c.length);
        if (c.change) c.change(rom);
        // Runs for the unchanged images too, and after the change so that the signature bytes are
        // included in the sums.
        fixchecksums(rom);
        tmapper m{};
        std::string text;
        auto cart = yub::checkromheader(rom.data(), rom.size(), text, nullptr, &m);
        ASSERT_TRUE(cart) << c.name;
        EXPECT_EQ(m, c.mapper) << c.name << ": got " << yub::mapperclassname(m);
        EXPECT_EQ(cart->getname(), c.cartname) << c.name;
        // Other messages are tolerated, such as the RAM mismatch for types that have RAM but size
        // code 0; none of these boards may be called unsupported.
        EXPECT_EQ(text.find("not supported"), std::string::npos) << c.name << ": " << text;
    }
}

// The parts follow a fixed order: controller, RAM, BATTERY, then TIMER or RUMBLE. 0x04 lies
// between known types and must not borrow a neighbour's text.
TEST(romheader, typetexts) {
    const std::pair<uint8_t, const char*> texts[] = {
        {0x00, "ROM"},
        {0x03, "MBC1+RAM+BATTERY"},
        {0x0F, "MBC3+BATTERY+TIMER"},
        {0x0C, "MMM01+RAM"},
        {0x1E, "MBC5+RAM+BATTERY+RUMBLE"},
        {0xFC, "GB_camera+RAM+BATTERY"},
        {0xFF, "HuC1+RAM+BATTERY"},
        {0xBE, "Bung+RAM+BATTERY"},
        {0x04, "unknown type"},
    };
    for (auto [type, text] : texts) EXPECT_EQ(yub::carttypetext(type), text);
}

// ROM codes 0 to 8 double from 32 KiB, so code 6 is 32 << 6 = 2048 KiB; 0x52 lies outside that
// row. RAM codes do not rise steadily: 4 is 128 KiB but 5 is 64 KiB, so the size cannot be
// computed by a shift.
TEST(romheader, sizetexts) {
    EXPECT_EQ(yub::romsizetext(0), "32 KiB");
    EXPECT_EQ(yub::romsizetext(6), "2 MiB");
    EXPECT_EQ(yub::romsizetext(8), "8 MiB");
    EXPECT_EQ(yub::romsizetext(0x52), "1152 KiB");
    EXPECT_EQ(yub::romsizetext(9), "unknown");
    EXPECT_EQ(yub::ramsizetext(0), "0 B");
    EXPECT_EQ(yub::ramsizetext(1), "2 KiB");
    EXPECT_EQ(yub::ramsizetext(4), "128 KiB");
    EXPECT_EQ(yub::ramsizetext(5), "64 KiB");
    EXPECT_EQ(yub::ramsizetext(6), "unknown");
}

// Settings 3 and 4 differ in what wins when a header supports both: 3 picks colour, 4 picks SGB,
// and each falls back to the other. Setting 1 turns on the colour hardware even for a monochrome
// header, with gbcmode off.
struct tmodecase {
    int setting;
    uint8_t cgb, sgb, licensee;
    // Independent flags, not alternatives: setting 5 turns on gbc, gbchw and sgbmode together.
    bool gbc, gbchw, sgbmode, border;
};

// Headers: monochrome (0x00), colour-aware (0x80), colour-only (0xC0); SGB flag 3 with licensee 0x33.
const tmodecase modecases[] = {
    {0, 0x80, 3, 0x33, false, false, false, false}, {1, 0x00, 3, 0x33, false, true, false, false},
    {1, 0x80, 0, 0x00, true, true, false, false},   {2, 0x80, 3, 0x33, false, false, true, false},
    {2, 0x00, 3, 0x01, false, false, false, false}, {3, 0x80, 3, 0x33, true, true, false, false},
    {3, 0x00, 3, 0x33, false, false, true, false},  {3, 0x00, 0, 0x33, false, false, false, false},
    {4, 0x80, 3, 0x33, false, false, true, false},  {4, 0x80, 0, 0x33, true, true, false, false},
    {5, 0x80, 3, 0x33, true, true, true, false},    {6, 0xC0, 3, 0x33, true, true, false, false},
    {6, 0x80, 3, 0x33, false, false, true, true},   {6, 0x80, 0, 0x33, true, true, false, false},
    {6, 0x00, 3, 0x33, false, false, true, false},  {7, 0x80, 3, 0x33, true, true, false, false},
    {7, 0x00, 3, 0x33, false, false, false, false},
};

// Setting 6 is the least obvious. A colour-only header gets colour; a colour-aware one with SGB
// support gets SGB mode plus the initial border, and without SGB support gets colour; a monochrome
// one with SGB support gets SGB mode without the border. An SGB flag of 3 with licensee 0x01 gives
// no SGB mode, as a row for setting 2 shows.
TEST(romheader, systemmode) {
    for (const tmodecase& c : modecases) {
        const yub::tsystemmode m = yub::choosesystemmode(c.setting, c.cgb, c.sgb, c.licensee);
        EXPECT_EQ(m.gbcmode, c.gbc) << c.setting << " " << int(c.cgb);
        EXPECT_EQ(m.gbchw, c.gbchw) << c.setting << " " << int(c.cgb);
        EXPECT_EQ(m.sgbmode, c.sgbmode) << c.setting << " " << int(c.cgb);
        EXPECT_EQ(m.initialborder, c.border) << c.setting << " " << int(c.cgb);
    }
}

// The overload that takes a cartridge must find the colour flag at 0x143, the SGB flag at 0x146
// and the licensee at 0x14B. Setting 4 exposes a wrong SGB offset: without SGB support the same
// header would choose colour and both expectations would fail.
TEST(romheader, systemmodereadsthecartridge) {
    std::vector<uint8_t> rom = makerom(0x00, 0, 0);
    rom[0x143] = 0x80;
    rom[0x146] = 0x03;
    rom[0x14B] = 0x33;
    fixchecksums(rom);
    tinstalled t(rom);
    const yub::tsystemmode m = yub::choosesystemmode(4, *t.cart);
    EXPECT_FALSE(m.gbcmode);
    EXPECT_TRUE(m.sgbmode);
}

} // namespace
