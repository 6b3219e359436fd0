// Border pictures: BMP files read in their depths and row orders, bad files refused, and the game's
// place found from the frame drawn for it.
#include "borderfixture.h"
#include "tempdir.h"
#include "video/borderpicture.h"
#include <gtest/gtest.h>

using namespace yub;
using yubtest::framedbmp;
using yubtest::makebmp;

TEST(BorderPicture, ReadsEachDepthAndFindsTheFrame) {
    yubtest::ttempdir dir;
    struct row {
        int bits;
        int32_t x, y;
    };
    for (const row& r : {row{24, 40, 30}, row{32, 96, 80}, row{8, 0, 0}}) {
        SCOPED_TRACE(r.bits);
        const auto file = dir.file("b.bmp", framedbmp(r.x, r.y, r.bits));
        const auto p = readborderbmp(file);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->width, 256);
        EXPECT_EQ(p->height, 224);
        EXPECT_EQ(p->x, r.x);
        EXPECT_EQ(p->y, r.y);
        EXPECT_EQ(p->at(r.x, r.y), r.bits == 8 ? 0x121212u : 0x123456u);
    }
    // Top-down rows: the first row in the file is the top.
    const auto topdown = readborderbmp(dir.file(
        "t.bmp", makebmp(
                     200, 150, 24, [](int, int y) { return y == 0 ? 0xFF0000u : 0x0000FFu; }, true)));
    ASSERT_TRUE(topdown);
    EXPECT_EQ(topdown->at(5, 0), 0xFF0000u);
    EXPECT_EQ(topdown->at(5, 149), 0x0000FFu);
}

TEST(BorderPicture, WithoutAFrameTheGameSitsWhereTheRulesSay) {
    tborderpicture p;
    p.width = 256, p.height = 224;
    p.pixels.assign(256 * 224, 0);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    placegame(p);
    EXPECT_EQ(p.x, 48) << "noise everywhere: the centre";
    EXPECT_EQ(p.y, 40);
    p.pixels.assign(256 * 224, 7);
    placegame(p);
    EXPECT_EQ(p.x, 48) << "one colour: the first place tried, the lowest at the centre column";
    EXPECT_EQ(p.y, 80);
    tborderpicture small;
    small.width = 100, small.height = 100;
    small.pixels.assign(100 * 100, 0);
    placegame(small);
    EXPECT_EQ(small.x, 0);
    EXPECT_EQ(small.y, 0);
}

// Only the bytes the picture needs are read: bytes after them are ignored, and a file one byte
// short of its pixels is no picture.
TEST(BorderPicture, TheFileIsReadAsFarAsItsPixels) {
    yubtest::ttempdir dir;
    auto bytes = framedbmp(40, 30);
    const size_t exact = bytes.size();
    bytes.resize(exact + 100000, 0xEE);
    const auto longer = readborderbmp(dir.file("longer.bmp", bytes));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->x, 40);
    EXPECT_EQ(longer->pixels.size(), size_t(256 * 224));
    bytes.resize(exact - 1);
    EXPECT_FALSE(readborderbmp(dir.file("short.bmp", bytes)));
}

TEST(BorderPicture, BadFilesAreNoPicture) {
    yubtest::ttempdir dir;
    auto good = framedbmp(40, 30);
    auto truncated = good;
    truncated.resize(good.size() / 2);
    auto magic = good;
    magic[0] = 'X';
    auto compressed = good;
    compressed[30] = 1;
    auto wide = makebmp(1, 1, 24, [](int, int) { return 0u; });
    wide[18] = 0xFF, wide[19] = 0xFF, wide[20] = 0xFF, wide[21] = 0x7F; // 2^31 - 1 pixels wide
    auto depth = good;
    depth[28] = 16;
    for (const auto& [name, bytes] :
         std::vector<std::pair<const char*, std::vector<uint8_t>>>{{"truncated", truncated},
                                                                   {"magic", magic},
                                                                   {"compressed", compressed},
                                                                   {"wide", wide},
                                                                   {"depth", depth},
                                                                   {"empty", {}}}) {
        EXPECT_FALSE(readborderbmp(dir.file(std::string(name) + ".bmp", bytes))) << name;
    }
    EXPECT_FALSE(readborderbmp(dir.path / "missing.bmp"));
}
