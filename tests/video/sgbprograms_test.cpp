// Programs of ours that use the Super Game Boy, run through yub-headless as a user runs them: the
// 256 x 224 screenshot with the border, and the pads the multi-player adapter shows the program.
#include "../tempdir.h"
#include "video/borderpicture.h"
#include "video/sgb.h"
#include "video/sgbdefaultborder.h"
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

struct trun {
    int status = -1;
    std::string out;
};

trun runheadless(const yubtest::ttempdir& dir, const std::vector<std::string>& args) {
    std::string cmd = YUB_HEADLESS;
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " > '" + (dir.path / "stdout").string() + "' 2>&1";
    trun r;
    const int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    std::ifstream in(dir.path / "stdout", std::ios::binary);
    r.out = std::string(std::istreambuf_iterator<char>(in), {});
    return r;
}

// The screenshot of a program after 30 frames, read back from its BMP file.
yub::tborderpicture screenshot(const char* rom, const std::string& model,
                               std::vector<std::string> more = {}) {
    yubtest::ttempdir dir;
    const fs::path shot = dir.path / "shot.bmp";
    std::vector<std::string> args = {rom, "--model", model, "--frames", "30", "--screenshot", shot.string()};
    args.insert(args.end(), more.begin(), more.end());
    const trun r = runheadless(dir, args);
    EXPECT_EQ(r.status, 0) << r.out;
    auto p = yub::readborderbmp(shot);
    if (!p) {
        ADD_FAILURE() << "no screenshot from " << rom;
        return {};
    }
    return *p;
}

// Every pixel of the picture against the colour the test expects there (0x00RRGGBB); the first
// difference is reported.
void expectpicture(const yub::tborderpicture& p, int w, int h,
                   const std::function<uint32_t(int, int)>& colour) {
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.at(x, y) != colour(x, y)) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p.at(x, y) << " instead of "
                              << colour(x, y);
                return;
            }
}

bool ingame(int x, int y) { return x >= 48 && x < 208 && y >= 40 && y < 184; }

// The console's own border, which shows until a program sends one: the colour its picture has at
// (x, y), as 0x00RRGGBB.
uint32_t defaultborder(int x, int y) {
    const uint32_t c = yub::tsgb::sgbcolour(
        yub::sgbdefaultborder().colours[size_t(yub::sgbdefaultborderpixel(x, y))]); // 0x00BBGGRR
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

TEST(SgbPrograms, Pal01WithAttrDivColoursTheTwoHalvesInsideTheSgbsOwnBorder) {
    const auto p = screenshot(SGB_PALETTES_ROM, "sgb");
    expectpicture(p, 256, 224, [](int x, int y) -> uint32_t {
        if (!ingame(x, y)) return defaultborder(x, y); // the console's border: no program sent one
        return x - 48 < 80 ? 0x00FF00 : 0x0000FF;      // palette 0 colour 1 green, palette 1 colour 1 blue
    });
}

TEST(SgbPrograms, ChrTrnAndPctTrnGiveTheProgramsBorderLaidOverTheGame) {
    const auto p = screenshot(SGB_BORDER_ROM, "sgb");
    expectpicture(p, 256, 224, [](int x, int y) -> uint32_t {
        if (!ingame(x, y)) return 0xFF0000;    // border tile 1 in palette 4: red
        if (x < 56 && y < 48) return 0x0000FF; // border tile 2 over the game: blue
        return 0x00FF00;                       // the game: colour 0 green
    });
}

// A game without Super Game Boy functions on the console: the console's border round the game's
// picture in the scheme's colours (the game can send the SGB nothing).
TEST(SgbPrograms, AGameWithoutSgbFunctionsHasTheConsolesBorder) {
    const auto p = screenshot(SGB_PLAIN_ROM, "sgb");
    const auto dmg = screenshot(SGB_PLAIN_ROM, "dmg");
    ASSERT_EQ(dmg.width, 160);
    EXPECT_NE(dmg.at(0, 0), dmg.at(0, 8)) << "the stripes are there";
    // The scheme's colours as the console's 15-bit palette holds them.
    auto fifteenbit = [](uint32_t c) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const uint32_t v = (c >> shift & 0xFF) >> 3;
            out |= (v * 8 + v / 4) << shift;
        }
        return out;
    };
    expectpicture(p, 256, 224, [&](int x, int y) -> uint32_t {
        return ingame(x, y) ? fifteenbit(dmg.at(x - 48, y - 40)) : defaultborder(x, y);
    });
}

TEST(SgbPrograms, WithoutTheSgbThePictureIsTheGameAlone) {
    const auto p = screenshot(SGB_PALETTES_ROM, "dmg");
    EXPECT_EQ(p.width, 160);
    EXPECT_EQ(p.height, 144);
    EXPECT_EQ(p.at(0, 0), p.at(159, 143)) << "one shade all over, no SGB colours";
    const auto off = screenshot(SGB_PALETTES_ROM, "sgb", {"--setting", "Border=0"});
    EXPECT_EQ(off.width, 160) << "the border switched off";
    EXPECT_EQ(off.at(0, 0), 0x00FF00u);
    EXPECT_EQ(off.at(159, 0), 0x0000FFu);
}

TEST(SgbPrograms, TheMultiPlayerAdapterShowsEachPadNumberInTurn) {
    yubtest::ttempdir dir;
    const trun sgb =
        runheadless(dir, {SGB_JOYPAD_ROM, "--model", "sgb", "--until-breakpoint", "--peek", "C000:C"});
    EXPECT_EQ(sgb.status, 0);
    // Two players: pads 1, 2, 1, 2 (low bits F minus the pad index); four: 2, 3, 4, 1 (the 1 bits
    // of the request's packet moved the count on); one: always F.
    EXPECT_NE(sgb.out.find("peek C000: FF FE FF FE FE FD FC FF FF FF FF FF"), std::string::npos) << sgb.out;
    const trun dmg =
        runheadless(dir, {SGB_JOYPAD_ROM, "--model", "dmg", "--until-breakpoint", "--peek", "C000:C"});
    EXPECT_NE(dmg.out.find("peek C000: FF FF FF FF FF FF FF FF FF FF FF FF"), std::string::npos) << dmg.out;
}

TEST(SgbPrograms, TheTransferStartCheckStopsAtTheFirstPacket) {
    yubtest::ttempdir dir;
    const trun r = runheadless(
        dir, {SGB_PALETTES_ROM, "--model", "sgb", "--frames", "5", "--checks", "sgb", "--fail-on-stop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("stop: SGB transfer start"), std::string::npos) << r.out;
}

} // namespace

namespace {

TEST(SgbPrograms, AStateCarriesTheBorderAndColoursIntoAFreshRun) {
    yubtest::ttempdir dir;
    const std::string state = (dir.path / "border.st").string();
    const trun save =
        runheadless(dir, {SGB_BORDER_ROM, "--model", "sgb", "--frames", "30", "--save-state", state});
    ASSERT_EQ(save.status, 0) << save.out;
    // One frame after the load: far too soon for the program to send its border again.
    const auto p = screenshot(SGB_BORDER_ROM, "sgb", {"--frames", "1", "--load-state", state});
    EXPECT_EQ(p.at(0, 0), 0xFF0000u);
    EXPECT_EQ(p.at(50, 42), 0x0000FFu);
    EXPECT_EQ(p.at(100, 100), 0x00FF00u);
}

} // namespace

namespace {

// The border program with the colour flag in its header (0x143 = 0x80), as a colour game with SGB
// functions has it.
fs::path colourcopy(const yubtest::ttempdir& dir) {
    std::ifstream in(SGB_BORDER_ROM, std::ios::binary);
    std::vector<uint8_t> rom(std::istreambuf_iterator<char>(in), {});
    rom.at(0x143) = 0x80;
    uint8_t check = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) check = uint8_t(check - rom[i] - 1);
    rom[0x14D] = check;
    return dir.file("colour.gb", rom);
}

TEST(SgbPrograms, AColourGameStartsAsSgbForItsBorderThenRunsInColourInsideIt) {
    yubtest::ttempdir dir;
    const fs::path rom = colourcopy(dir);
    const fs::path shot = dir.path / "shot.bmp";
    // "GBC + initial SGB border": KEY1 reads 0x7E only in colour mode.
    const trun r = runheadless(dir, {rom.string(), "--setting", "SystemMode=6", "--frames", "40", "--peek",
                                     "FF4D:1", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("peek FF4D: 7E"), std::string::npos) << "the second start is in colour: " << r.out;
    const auto p = yub::readborderbmp(shot);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 256);
    EXPECT_EQ(p->at(0, 0), 0xFF0000u) << "the border received in the first start stays";
    // A monochrome SGB program in the same mode simply runs as an SGB program.
    const trun plain =
        runheadless(dir, {SGB_BORDER_ROM, "--setting", "SystemMode=6", "--frames", "40", "--peek", "FF4D:1"});
    EXPECT_NE(plain.out.find("peek FF4D: FF"), std::string::npos) << plain.out;
}

} // namespace
