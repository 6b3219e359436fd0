// States of the older fixed layout: read into the machine, rebuilt from their registers, and written
// back in the chunk format.
#include "errorof.h"
#include "statefixture.h"
#include "tempdir.h"
#include "video/sgb.h"
#include <cstring>
#include <fstream>

namespace {

using namespace yubtest;

// A monochrome state of a program at a loop that counts in WRAM, with its registers, I/O, memory and
// cartridge RAM where the layout puts them.
std::vector<uint8_t> legacyfile(const std::string& rom) {
    std::vector<uint8_t> f(320 + 80 + 160 + 8192 + 127 + 1 + 8192 + 8192, 0);
    f[0] = uint8_t(rom.size());
    std::memcpy(&f[4], rom.data(), rom.size());
    const uint16_t regs[6] = {0x12B0, 0x3456, 0x789A, 0xC000, 0xDFF0, 0x0153}; // AF BC DE HL SP PC
    for (int i = 0; i < 6; ++i)
        f[size_t(256 + 2 * i)] = uint8_t(regs[i]), f[size_t(257 + 2 * i)] = uint8_t(regs[i] >> 8);
    f[268] = 1; // IME
    f[270] = 1; // ROM bank
    uint8_t* io = &f[320];
    io[0x05] = 0x42, io[0x06] = 0x40, io[0x07] = 0x05; // TIMA, TMA, TAC
    io[0x26] = 0x80, io[0x24] = 0x53;                  // sound on, NR50
    io[0x40] = 0x91, io[0x41] = 0x85, io[0x44] = 0x90, io[0x47] = 0xE4;
    size_t at = 320 + 80;
    f[at] = 0x50; // OAM
    at += 160;
    f[at + 0x1800] = 0x7E; // VRAM
    at += 8192;
    f[at] = 0x99; // HRAM
    at += 127;
    f[at] = 0x05; // IE
    at += 1;
    f[at + 1] = 0x66; // WRAM at 0xC001
    at += 8192;
    f[at + 2] = 0x77; // cartridge RAM
    return f;
}

std::vector<uint8_t> game() {
    tprogram p;
    p.emit({0x31, 0xFE, 0xFF, 0x21, 0x00, 0xC0});
    const size_t loop = p.here();
    p.emit({0x34, 0x00});
    p.jrback(loop);
    return buildrom(p, 0x03, 0x01, 0x02);
}

TEST(LegacyState, IsReadIntoTheMachineAndRunsOn) {
    tmachinerun m(game());
    m.run(3);
    const auto r =
        yub::loadstatebytes(legacyfile("game.gb"), m.gb, m.md5, "GAME.GB", false, yub::load_normal);
    ASSERT_EQ(r.result, 0);
    EXPECT_TRUE(r.legacy);
    EXPECT_EQ(registers(m.gb),
              "AF=12B0 BC=3456 DE=789A HL=C000 SP=DFF0 PC=0153 IME=1 HALT=0 clkopc=0 STOP=0");
    EXPECT_EQ(m.gb.debugread(0xFE00), 0x50);
    EXPECT_EQ(m.gb.debugread(0x9800), 0x7E);
    EXPECT_EQ(m.gb.debugread(0xFF80), 0x99);
    EXPECT_EQ(m.gb.debugread(0xFFFF), 0x05);
    EXPECT_EQ(m.gb.debugread(0xC001), 0x66);
    EXPECT_EQ(m.gb.debugread(0xA002), 0x77) << "RAM enabled, bank 0";
    EXPECT_EQ(m.gb.debugread(0xFF24), 0x53) << "sound registers through the write path";
    EXPECT_EQ(m.gb.timer.TMA, 0x40);
    EXPECT_EQ(m.gb.lcd.LY, 0x90);
    EXPECT_EQ(m.gb.cpu.haltbugswitch, 1);
    const uint8_t before = m.gb.debugread(0xC000);
    m.run(2);
    EXPECT_NE(m.gb.debugread(0xC000), before) << "the loop runs on";
}

// A Super Game Boy state carries the SGB's fields after the cartridge RAM, end to end with two
// bytes of padding after the transfer's busy flag and after the multiplayer flag.
TEST(LegacyState, ASuperGameBoyStateBringsItsFields) {
    tmachinerun m(game());
    yub::tsgb sgb;
    m.gb.attachsgb(&sgb);
    std::vector<uint8_t> f = legacyfile("game.gb");
    f[274] = 2; // Super Game Boy mode
    const size_t block = f.size();
    f.resize(block + 18788, 0);
    const size_t pal = block + 1 + 1 + 2 + 4 + 16 + 4 * 4 + 8192 + 2048; // "sgb_pal"
    f[pal + 2 * 5] = 0x34, f[pal + 2 * 5 + 1] = 0x12;                    // palette 0 colour 5
    f[block + 18788 - 3] = 1;                                            // "sgb_mltreq_done", padding after
    const auto r = yub::loadstatebytes(f, m.gb, m.md5, "GAME.GB", false, yub::load_normal);
    ASSERT_EQ(r.result, 0);
    EXPECT_TRUE(m.gb.model.sgbmode);
    EXPECT_EQ(sgb.palettes()[5], 0x1234);
    // Cut short, the file is refused and says why.
    f.resize(f.size() - 1);
    EXPECT_EQ(errorof([&] { yub::loadstatebytes(f, m.gb, m.md5, "GAME.GB", false, yub::load_normal); }),
              "reached end of file reading an old state");
    m.gb.attachsgb(nullptr);
}

TEST(LegacyState, BelongsToTheRomItNames) {
    tmachinerun m(game());
    const auto r =
        yub::loadstatebytes(legacyfile("other.gb"), m.gb, m.md5, "game.gb", false, yub::load_normal);
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.text, "other.gb");
    EXPECT_EQ(
        yub::loadstatebytes(legacyfile("other.gb"), m.gb, m.md5, "game.gb", true, yub::load_normal).result,
        0);
}

TEST(LegacyState, IsConvertedToTheChunkFormatOnItsFirstLoad) {
    ttempdir dir;
    const auto file = dir.file("game.sn1", legacyfile("game.gb"));
    tmachinerun m(game()), again(game());
    ASSERT_EQ(yub::loadstatefile(file, m.gb, m.md5, "game.gb", false, yub::load_normal, false).result, 0);
    std::ifstream kept(file, std::ios::binary);
    EXPECT_EQ(kept.get(), 7) << "left alone without the setting";
    ASSERT_EQ(yub::loadstatefile(file, m.gb, m.md5, "game.gb", false, yub::load_normal, true).result, 0);
    std::ifstream in(file, std::ios::binary);
    std::string head(6, '\0');
    in.read(head.data(), 6);
    EXPECT_EQ(head, "YUB1.0");
    const auto r = yub::loadstatefile(file, again.gb, again.md5, "game.gb", false, yub::load_normal);
    ASSERT_EQ(r.result, 0);
    EXPECT_FALSE(r.legacy);
    EXPECT_EQ(registers(again.gb), registers(m.gb));
}

} // namespace
