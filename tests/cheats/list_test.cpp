// The cheat list on a machine: ROM patches in the banks that match, taken out byte for byte in any
// order, RAM codes, the all-off and debugger switches, and ".cht" files.
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "cartfixture.h"
#include "cheats/cheatlist.h"
#include "core/gb.h"
#include "tempdir.h"
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using namespace yub;
namespace fs = std::filesystem;

namespace {

// An MBC1 cartridge of 8 banks that idles in a loop; bank 2 and bank 5 hold 0xC8 at 0x0A17 of the
// bank, the others something else.
struct tmachine {
    tgb gb;
    std::vector<uint8_t> original;
    tmachine() {
        auto rom = carttest::makerom(0x01, 0x02, 0x00);
        for (uint32_t bank = 0; bank < 8; ++bank)
            rom[bank * 0x4000 + 0x0A17] = bank == 2 || bank == 5 ? 0xC8 : 0x10;
        const uint8_t code[] = {0x00, 0x18, 0xFD}; // NOP; JR -3
        std::copy(std::begin(code), std::end(code), rom.begin() + 0x100);
        carttest::fixchecksums(rom);
        std::string messages;
        auto cart = loadromimage(rom.data(), uint32_t(rom.size()), messages);
        gb.attachcart(std::move(cart));
        gb.poweron();
        original = image();
    }
    std::vector<uint8_t> image() {
        auto* cart = dynamic_cast<tcartmbcbase*>(gb.cart());
        return std::vector<uint8_t>(cart->rom(), cart->rom() + cart->romsize);
    }
    static tcheat cheat(const char* code, bool enabled = true, const char* comment = "") {
        tcheat c;
        static_cast<tcheatcode&>(c) = *decodecode(normalisecode(code));
        c.enabled = enabled;
        c.comment = comment;
        return c;
    }
    const tcheat& find(const std::string& code, const tcheatlist& list) {
        for (const tcheat& c : list.cheats())
            if (c.code == code) return c;
        throw std::runtime_error("no cheat " + code);
    }
};

} // namespace

TEST(CheatList, GameGeniePatchesExactlyTheBanksThatMatch) {
    tmachine m;
    tcheatlist list(m.gb);
    int romchanges = 0;
    list.romchanged = [&] { ++romchanges; };
    ASSERT_EQ(list.add(tmachine::cheat("00A-17B-C49")), "");
    std::vector<uint8_t> expected = m.original;
    expected[2 * 0x4000 + 0x0A17] = 0x00;
    expected[5 * 0x4000 + 0x0A17] = 0x00;
    EXPECT_EQ(m.image(), expected);
    EXPECT_EQ(romchanges, 1);
    EXPECT_EQ(list.romwithoutpatches(), m.original) << "what a saved ROM holds: the game's bytes";
    EXPECT_TRUE(list.cheats().front().patched);
    EXPECT_EQ(tcheatlist::listline(list.cheats().front()), " 00A-17B-C49  GPE (4A17)=00<-C8  ");
    list.disable(list.cheats().front());
    EXPECT_EQ(m.image(), m.original);
    // An address below 0x4000 is bank 0's alone.
    ASSERT_EQ(list.add(tmachine::cheat("3E1-50F")), "");
    expected = m.original;
    expected[0x0150] = 0x3E;
    EXPECT_EQ(m.image(), expected);
}

// Codes that patch the same bytes, enabled and disabled in every order: each step shows the value
// of the last code in, and once all are out the image is the game's again, byte for byte.
TEST(CheatList, OverlappingPatchesRestoreTheGameInAnyOrder) {
    const char* codes[] = {"11A-17B", "22A-17B-C49", "33A-17B-E6E"}; // any bank; banks 2 and 5; none match
    std::vector<int> order = {0, 1, 2, 3, 4, 5};                     // 0-2 enable code n, 3-5 disable n-3
    int sequences = 0;
    do {
        tmachine m;
        tcheatlist list(m.gb);
        for (const char* c : codes) ASSERT_EQ(list.add(tmachine::cheat(c, false)), "");
        for (int step : order) {
            const tcheat& c = m.find(normalisecode(codes[step % 3]), list);
            if (step < 3)
                list.enable(c);
            else
                list.disable(c);
        }
        for (const char* c : codes) list.disable(m.find(normalisecode(c), list));
        ASSERT_EQ(m.image(), m.original)
            << "order " << order[0] << order[1] << order[2] << order[3] << order[4] << order[5];
        ++sequences;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(sequences, 720);

    // While two codes overlap, the one applied last shows; removing it shows the other again.
    tmachine m;
    tcheatlist list(m.gb);
    ASSERT_EQ(list.add(tmachine::cheat("11A-17B")), "");
    ASSERT_EQ(list.add(tmachine::cheat("22A-17B-C49")), "");
    EXPECT_EQ(m.image()[2 * 0x4000 + 0x0A17], 0x22);
    EXPECT_EQ(m.image()[3 * 0x4000 + 0x0A17], 0x11);
    list.remove(m.find("22A-17B-C49", list));
    EXPECT_EQ(m.image()[2 * 0x4000 + 0x0A17], 0x11);
    list.clear();
    EXPECT_EQ(m.image(), m.original);
}

TEST(CheatList, RamCodesSwitchesAndTheDebuggersStop) {
    tmachine m;
    tcheatlist list(m.gb);
    ASSERT_EQ(list.add(tmachine::cheat("010138C1")), "");
    EXPECT_EQ(m.gb.debugread(0xC138), 0x01) << "applied when added";
    m.gb.writemem(0xC138, 0x55);
    list.applyramcodes();
    EXPECT_EQ(m.gb.debugread(0xC138), 0x01);
    EXPECT_EQ(list.add(tmachine::cheat("010138C1")), "cheat already exists");
    EXPECT_EQ(list.add(tcheat{}), "invalid code entered");

    ASSERT_EQ(list.add(tmachine::cheat("00A-17B-C49")), "");
    list.setallcheatsoff(true);
    EXPECT_EQ(m.image(), m.original);
    m.gb.writemem(0xC138, 0x55);
    list.applyramcodes();
    EXPECT_EQ(m.gb.debugread(0xC138), 0x55) << "all off writes nothing";
    list.setallcheatsoff(false);
    EXPECT_NE(m.image(), m.original);

    // Stopped in the debugger: the RAM codes once, the ROM unpatched until the machine runs again.
    m.gb.writemem(0xC138, 0x55);
    list.setdebuggerstopped(true);
    EXPECT_EQ(m.gb.debugread(0xC138), 0x01);
    EXPECT_EQ(m.image(), m.original);
    list.setdebuggerstopped(false);
    EXPECT_NE(m.image(), m.original);

    // Poke: once, and a disabled code stays disabled.
    list.disableall();
    EXPECT_EQ(m.image(), m.original);
    m.gb.writemem(0xC138, 0x55);
    list.poke(m.find("010138C1", list));
    EXPECT_EQ(m.gb.debugread(0xC138), 0x01);
    EXPECT_FALSE(m.find("010138C1", list).enabled);
}

TEST(CheatFiles, SavedListLoadsBackIdentical) {
    yubtest::ttempdir dir;
    tmachine m;
    tcheatlist list(m.gb);
    ASSERT_EQ(list.add(tmachine::cheat("010138C1", true, "infinite lives")), "");
    ASSERT_EQ(list.add(tmachine::cheat("00A-17B-C49", false)), "");
    const fs::path file = dir.path / "game.cht";
    ASSERT_EQ(list.savefile(file), "");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "00A-17B-C49 0\r\n010138C1 1infinite lives\r\n");

    tmachine other;
    tcheatlist again(other.gb);
    ASSERT_EQ(again.loadfile(file), "");
    ASSERT_EQ(again.cheats().size(), 2u);
    auto a = list.cheats().begin(), b = again.cheats().begin();
    for (; a != list.cheats().end(); ++a, ++b) {
        EXPECT_EQ(b->code, a->code);
        EXPECT_EQ(b->enabled, a->enabled);
        EXPECT_EQ(b->comment, a->comment);
    }
    EXPECT_EQ(other.gb.debugread(0xC138), 0x01) << "loaded codes are applied";
}

TEST(CheatFiles, BadFilesLeaveTheListAsItWas) {
    yubtest::ttempdir dir;
    struct row {
        const char* what;
        std::string content;
        const char* message;
    };
    const row rows[] = {
        {"a malformed code", "010138C1 1ok\r\n0G0138C1 1\r\n", "invalid code on line 2: 0G0138C1"},
        {"a short line", "0101\n", "invalid code on line 1: 0101"},
        {"no state digit", "010138C1 yes\n", "line 1: the code is not followed by 0 or 1"},
        {"binary data", std::string("010138C1 1\0\x01\x02", 13), "not a cheat file (binary data on line 1)"},
        {"a repeated code", "010138C1 1\n010138C1 0\n", "line 2: cheat already exists"},
        {"too large", std::string(70000, 'A'), "cheat file too large (more than 64 KiB): "},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tmachine m;
        tcheatlist list(m.gb);
        ASSERT_EQ(list.add(tmachine::cheat("00A-17B-C49")), "");
        const auto patched = m.image();
        const fs::path file = dir.file("bad.cht", std::vector<uint8_t>(r.content.begin(), r.content.end()));
        const std::string why = list.loadfile(file);
        EXPECT_EQ(why.rfind(r.message, 0), 0u) << why;
        ASSERT_EQ(list.cheats().size(), 1u);
        EXPECT_EQ(list.cheats().front().code, "00A-17B-C49");
        EXPECT_EQ(m.image(), patched);
    }
    tmachine m;
    tcheatlist list(m.gb);
    EXPECT_EQ(list.loadfile(dir.path / "missing.cht").rfind("cannot read cheat file", 0), 0u);
}

// The automatic per-ROM file: a list that became empty is saved too, so deleted codes stay deleted.
TEST(CheatFiles, PerRomFileFollowsTheList) {
    yubtest::ttempdir dir;
    tmachine m;
    tcheatlist list(m.gb);
    const fs::path a = dir.path / "a", b = dir.path / "b";
    list.setrom(a, true);
    ASSERT_EQ(list.add(tmachine::cheat("010138C1")), "");
    list.setrom(b, true);
    EXPECT_TRUE(list.cheats().empty());
    EXPECT_TRUE(fs::exists(dir.path / "a.cht"));
    list.setrom(a, true);
    ASSERT_EQ(list.cheats().size(), 1u);
    list.remove(list.cheats().front());
    list.setrom(b, true);
    list.setrom(a, true);
    EXPECT_TRUE(list.cheats().empty()) << "the deleted code came back";
    // Without the setting nothing is read or written.
    ASSERT_EQ(list.add(tmachine::cheat("010138C1")), "");
    list.setrom(b, false);
    list.setrom(a, false);
    EXPECT_TRUE(list.cheats().empty());
}
