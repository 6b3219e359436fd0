// State files on disk, the ROM a state belongs to, the slots and their pictures.
#include "cart/savefile.h"
#include "errorof.h"
#include "statefixture.h"
#include "tempdir.h"
#include <fstream>

namespace {

using namespace yubtest;
namespace fs = std::filesystem;

std::vector<uint8_t> game(uint8_t tag = 0) {
    tprogram p;
    p.emit({0x31, 0xFE, 0xFF, 0x3E, tag, 0xEA, 0x00, 0xC1, 0x21, 0x00, 0xC0});
    const size_t loop = p.here();
    p.emit({0x34, 0x04, 0x78, 0xE0, 0x43, 0xF0, 0x44, 0xE0, 0x42});
    p.jrback(loop);
    return buildrom(p, 0x03, 0x01, 0x02);
}

std::vector<uint8_t> readfile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StateFile, ASavedFileLoadsBackAndReplacesTheOldOneWhole) {
    ttempdir dir;
    const auto rom = game();
    tmachinerun a(rom), b(rom);
    a.run(30);
    const fs::path file = dir.path / "game.sn1";
    dir.file("game.sn1", {1, 2, 3});
    yub::savestatefile(file, a.gb, a.md5, "game.gb");
    const auto bytes = readfile(file);
    ASSERT_GT(bytes.size(), 11u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "YUB1.0");
    EXPECT_EQ(yub::loadstatefile(file, b.gb, b.md5, "game.gb", false, yub::load_normal).result, 0);
    EXPECT_EQ(registers(b.gb), registers(a.gb));
    for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_EQ(e.path().filename(), "game.sn1");

    EXPECT_EQ(
        yubtest::errorof([&] { yub::savestatefile(dir.path / "no" / "such.sn1", a.gb, a.md5, "game.gb"); }),
        "Unable to save state. To save, set the save dir to a writeable dir and try again.");
}

// A full disk or a crash in the middle of a save: the old state stays whole.
TEST(StateFile, AWriteThatFailsPartWayKeepsTheOldState) {
    ttempdir dir;
    tmachinerun a(game());
    a.run(5);
    const fs::path file = dir.path / "game.sn1";
    yub::savestatefile(file, a.gb, a.md5, "game.gb");
    const auto old = readfile(file);
    a.run(5);
    for (bool crash : {false, true}) {
        yub::twritefault fault;
        fault.failafter = 1000;
        fault.leavetemp = crash;
        // The reason the system gave, not advice about folders.
        EXPECT_EQ(errorof([&] { yub::savestatefile(file, a.gb, a.md5, "game.gb", &fault); }),
                  "Unable to save state to \"" + file.string() + "\": No space left on device.");
        EXPECT_EQ(readfile(file), old) << (crash ? "crash" : "full disk");
    }
}

TEST(StateFile, AMissingFileIsAnErrorExceptWhenAskedQuietly) {
    ttempdir dir;
    tmachinerun a(game());
    const fs::path missing = dir.path / "none.sn2";
    EXPECT_EQ(errorof([&] { yub::loadstatefile(missing, a.gb, a.md5, "", false, yub::load_normal); }),
              "could not open state file: " + missing.string());
    const auto r = yub::loadstatefile(missing, a.gb, a.md5, "", false, yub::load_quiet);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.text, "");
}

TEST(StateFile, TheDigestDecidesWhichRomAStateBelongsTo) {
    const auto rom = game(1), other = game(2);
    tmachinerun saver(rom);
    saver.run(10);
    const auto state = yub::savestatebytes(saver.gb, saver.md5, "/roms/game.gb");
    struct Case {
        const char* what;
        const std::vector<uint8_t>& rom;
        std::string loadedrom;
        bool ignorename;
        yub::tloadmode mode;
        int result;
    } cases[] = {
        {"same ROM under another path", rom, "/elsewhere/copy.gb", false, yub::load_normal, 0},
        {"another ROM under the same path", other, "/roms/game.gb", false, yub::load_normal, 2},
        {"another ROM, name ignored", other, "/x.gb", true, yub::load_normal, 2},
        {"another ROM, loaded into it on purpose", other, "/x.gb", false, yub::load_intocurrent, 0},
        {"another ROM, quietly", other, "/roms/game.gb", false, yub::load_quiet, 2},
    };
    for (const auto& c : cases) {
        tmachinerun m(c.rom);
        const auto r = yub::loadstatebytes(state, m.gb, m.md5, c.loadedrom, c.ignorename, c.mode);
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_TRUE(r.digestexpected);
        EXPECT_EQ(r.expected, saver.md5.get(saver.gb.cart()));
        if (r.result == 2) {
            EXPECT_EQ(r.text, "/roms/game.gb") << c.what;
        }
    }
}

TEST(StateFile, WithoutADigestTheNameDecides) {
    const auto rom = game();
    tmachinerun saver(rom);
    saver.run(10);
    yub::tchunkbuffer w;
    for (const auto& c : [&] {
             static std::vector<uint8_t> s;
             s = yub::savestatebytes(saver.gb, saver.md5, "/roms/Game.gb");
             return yub::splitchunks(s.data(), s.size());
         }())
        if (c.name != "rommd5") w.writechunk(std::string(c.name), c.data, c.size);
    tmachinerun m(rom);
    EXPECT_EQ(yub::loadstatebytes(w.bytes, m.gb, m.md5, "/roms/other.gb", false, yub::load_normal).result, 2);
    EXPECT_EQ(yub::loadstatebytes(w.bytes, m.gb, m.md5, "/ROMS/GAME.GB", false, yub::load_normal).result, 0);
    EXPECT_EQ(yub::loadstatebytes(w.bytes, m.gb, m.md5, "/roms/other.gb", true, yub::load_normal).result, 0);
}

TEST(StateFile, TheDigestNeedsARomCartridge) {
    yub::tmd5cache md5;
    EXPECT_EQ(errorof([&] { md5.get(nullptr); }), "gethash: no cart");
    yub::tcart plain;
    EXPECT_EQ(errorof([&] { md5.get(&plain); }), "gethash: cart is not of rom type");
    EXPECT_EQ(yub::digesttext({0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04, 0xE9, 0x80, 0x09, 0x98, 0xEC,
                               0xF8, 0x42, 0x7E}),
              "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(StateSlots, AreNamedAfterTheBatteryFile) {
    EXPECT_EQ(yub::slotfilename("/saves/game", 0), fs::path("/saves/game.sn0"));
    EXPECT_EQ(yub::slotfilename("/saves/game", 9), fs::path("/saves/game.sn9"));
}

TEST(StateRomSearch, TriesTheFoldersInOrderWithEachExtension) {
    const auto c = yub::romcandidates("C:\\games\\Tetris.gb", "/states/slot.sn1", "/roms");
    ASSERT_EQ(c.size(), 5u * 7u);
    EXPECT_EQ(c[0], fs::path("C:/games/Tetris.gb"));
    EXPECT_EQ(c[1], fs::path("C:/games/Tetris.gbc"));
    EXPECT_EQ(c[6], fs::path("C:/games/Tetris.gz"));
    EXPECT_EQ(c[7], fs::path("/roms/Tetris.gb"));
    EXPECT_EQ(c[14], fs::path("/states/Tetris.gb"));
    EXPECT_EQ(c[21], fs::path("/states/slot.gb"));
    EXPECT_EQ(c[28], fs::path("/roms/slot.gb"));

    ttempdir dir;
    const fs::path state = dir.path / "slot.sn1";
    EXPECT_EQ(yub::findromforstate("Tetris.gb", state, {}), fs::path());
    dir.file("slot.zip", {1});
    dir.file("Tetris.cgb", {1});
    EXPECT_EQ(yub::findromforstate("Tetris.gb", state, {}), dir.path / "Tetris.cgb");
    EXPECT_EQ(yub::findromforstate("", state, {}), dir.path / "slot.zip");
}

TEST(StateSlots, APictureIsTheFrameAfterTheStateAndWritesNoBatteryFile) {
    ttempdir dir;
    const auto rom = game();
    tmachinerun a(rom);
    static_cast<yub::tcartmbcbase*>(a.gb.cart())->setsavename(dir.path / "game");
    a.run(30);
    const fs::path file = dir.path / "game.sn3";
    yub::savestatefile(file, a.gb, a.md5, "game.gb");
    const auto picture = yub::statethumbnail(file, a.gb);
    a.run(1);
    const auto next = yub::capturesurface(a.output);
    ASSERT_EQ(picture.size(), 160u * 144u);
    for (size_t i = 0; i < picture.size(); ++i)
        ASSERT_EQ(picture[i],
                  uint32_t(next.rgb[3 * i] << 16 | next.rgb[3 * i + 1] << 8 | next.rgb[3 * i + 2]))
            << i;
    EXPECT_FALSE(fs::exists(dir.path / "game.sav"));
    EXPECT_TRUE(yub::statethumbnail(dir.path / "game.sn4", a.gb).empty());
}

} // namespace
