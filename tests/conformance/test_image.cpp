#include <gtest/gtest.h>
#include <png.h>

#include "image.h"
#include "manifest.h"
#include "plan.h"
#include "screenshot.h"
#include "testdata.h"
#include "testutil.h"

using namespace yub::conf;
using yub::conf::testing::TempDir;

namespace {

Image filled(int w, int h, uint32_t rgb) {
    Image im;
    im.width = w;
    im.height = h;
    im.rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) im.set(x, y, rgb);
    return im;
}

// Four DMG shades across the picture in bands, in the given four colours.
Image bands(const uint32_t (&shade)[4]) {
    Image im = filled(16, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) im.set(x, y, shade[(x / 4 + y) % 4]);
    return im;
}

const uint32_t grey[4] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};

TEST(Png, RoundTripKeepsEveryValue) {
    TempDir dir;
    Image im = filled(3, 2, 0);
    for (int i = 0; i < 6; ++i) im.set(i % 3, i / 3, 0x010203u * uint32_t(i * 40 + 1));
    save_png(dir.path() / "a.png", im);
    Image back = load_png(dir.path() / "a.png");
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgb, im.rgb);
}

// References come as grey, palette and RGBA files; all must read as plain RGB values.
TEST(Png, ReadsGreyPaletteAndAlphaFormats) {
    TempDir dir;
    const uint8_t grey_px[4] = {0x00, 0x55, 0xAA, 0xFF};
    png_image g{};
    g.version = PNG_IMAGE_VERSION;
    g.width = 4;
    g.height = 1;
    g.format = PNG_FORMAT_GRAY;
    ASSERT_TRUE(png_image_write_to_file(&g, (dir.path() / "g.png").c_str(), 0, grey_px, 0, nullptr));
    Image gi = load_png(dir.path() / "g.png");
    EXPECT_EQ(gi.rgb, (std::vector<uint8_t>{0, 0, 0, 0x55, 0x55, 0x55, 0xAA, 0xAA, 0xAA, 0xFF, 0xFF, 0xFF}));

    const uint8_t cmap[2 * 3] = {0x7B, 0xFF, 0x31, 0x00, 0x63, 0xC6};
    const uint8_t idx[3] = {1, 0, 1};
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    p.width = 3;
    p.height = 1;
    p.format = PNG_FORMAT_RGB_COLORMAP;
    p.colormap_entries = 2;
    ASSERT_TRUE(png_image_write_to_file(&p, (dir.path() / "p.png").c_str(), 0, idx, 0, cmap));
    Image pi = load_png(dir.path() / "p.png");
    EXPECT_EQ(pi.rgb, (std::vector<uint8_t>{0x00, 0x63, 0xC6, 0x7B, 0xFF, 0x31, 0x00, 0x63, 0xC6}));

    const uint8_t rgba[2 * 4] = {10, 20, 30, 255, 40, 50, 60, 255};
    png_image a{};
    a.version = PNG_IMAGE_VERSION;
    a.width = 2;
    a.height = 1;
    a.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&a, (dir.path() / "a.png").c_str(), 0, rgba, 0, nullptr));
    EXPECT_EQ(load_png(dir.path() / "a.png").rgb, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

TEST(Png, BadFilesRaiseErrors) {
    TempDir dir;
    yub::conf::testing::write_file(dir.path() / "text.png", "not a png at all");
    EXPECT_THROW(load_png(dir.path() / "text.png"), ImageError);
    EXPECT_THROW(load_png(dir.path() / "absent.png"), ImageError);
    save_png(dir.path() / "whole.png", filled(160, 144, 0x123456));
    auto bytes = yub::conf::testing::read_file(dir.path() / "whole.png");
    yub::conf::testing::write_file(dir.path() / "cut.png", bytes.substr(0, bytes.size() / 2));
    EXPECT_THROW(load_png(dir.path() / "cut.png"), ImageError);
}

struct CompareCase {
    const char* name;
    Image shot, ref;
    CompareMode mode;
    bool equal;
    const char* reason;
};

Image with_pixel(Image im, int x, int y, uint32_t rgb) {
    im.set(x, y, rgb);
    return im;
}

// 5-bit colour expanded by rounding, as a colour model without correction does it.
uint32_t round5(int r, int g, int b) {
    auto e = [](int c) { return uint32_t((c * 255 + 15) / 31); };
    return e(r) << 16 | e(g) << 8 | e(b);
}
// The same colour expanded by bit replication, as the references are made.
uint32_t repl5(int r, int g, int b) {
    auto e = [](int c) { return uint32_t(c << 3 | c >> 2); };
    return e(r) << 16 | e(g) << 8 | e(b);
}

TEST(CompareImages, ByMode) {
    const uint32_t lcdgreen[4] = {0xE0F8D0, 0x88C070, 0x346856, 0x081820};
    const uint32_t compat[4] = {0xFFFFFF, 0x7BFF31, 0x0063C6, 0x000000};
    Image colour = filled(8, 8, repl5(31, 0, 0));
    for (int i = 0; i < 32; ++i) colour.set(i % 8, i / 8, repl5(i, 31 - i, i / 2));
    Image colour_rounded = filled(8, 8, round5(31, 0, 0));
    for (int i = 0; i < 32; ++i) colour_rounded.set(i % 8, i / 8, round5(i, 31 - i, i / 2));

    CompareCase cases[] = {
        {"grey equal", bands(grey), bands(grey), CompareMode::exact, true, ""},
        // the shades matter, not the colours a scheme gives them
        {"grey vs scheme", bands(lcdgreen), bands(grey), CompareMode::exact, true, ""},
        {"grey vs compat colours", bands(compat), bands(grey), CompareMode::exact, true, ""},
        {"one shade off", with_pixel(bands(grey), 5, 3, 0x555555), bands(grey), CompareMode::exact, false,
         "1 pixels differ, first at (5,3)"},
        {"colour, other 5-to-8 expansion", colour_rounded, colour, CompareMode::exact, true, ""},
        {"colour one level off", with_pixel(colour, 2, 1, repl5(10, 22, 5)), colour, CompareMode::exact,
         false, "1 pixels differ, first at (2,1)"},
        // a colour reference is not reduced to shades: two colours of equal luma differ
        {"colour not by luma", filled(2, 2, 0x00FF00), filled(2, 2, 0xFF8A00), CompareMode::exact, false,
         "4 pixels differ, first at (0,0)"},
        {"luma within 50", filled(4, 4, 0x646464), filled(4, 4, 0x969696), CompareMode::luma_tol50, true, ""},
        {"luma 51 apart", filled(4, 4, 0x646464), filled(4, 4, 0x979797), CompareMode::luma_tol50, false,
         "16 pixels differ, first at (0,0)"},
        {"size", filled(160, 144, 0), filled(256, 224, 0), CompareMode::exact, false,
         "size 160x144, reference 256x224"},
    };
    for (auto& c : cases) {
        auto res = compare_images(c.shot, c.ref, c.mode);
        EXPECT_EQ(res.equal, c.equal) << c.name;
        EXPECT_EQ(res.reason, c.reason) << c.name;
    }
}

TEST(JudgeScreenshot, PassesWhenAnyReferenceMatches) {
    TempDir dir;
    auto shot = dir.path() / "shot.png", a = dir.path() / "a.png", b = dir.path() / "b.png";
    save_png(shot, bands(grey));
    save_png(a, filled(16, 8, 0xFFFFFF));
    save_png(b, bands(grey));

    auto v = judge_screenshot(shot, {{a, CompareMode::exact}, {b, CompareMode::exact}});
    EXPECT_EQ(v.outcome, Outcome::pass);
    EXPECT_EQ(v.reason, "matches b.png (exact)");

    v = judge_screenshot(shot, {{a, CompareMode::exact}});
    EXPECT_EQ(v.outcome, Outcome::fail);
    EXPECT_EQ(v.reason.rfind("a.png: ", 0), 0u) << v.reason;

    v = judge_screenshot(shot, {{dir.path() / "gone.png", CompareMode::exact}, {a, CompareMode::luma_tol50}});
    EXPECT_EQ(v.outcome, Outcome::fail);
    EXPECT_NE(v.reason.find("gone.png"), std::string::npos) << v.reason;

    v = judge_screenshot(dir.path() / "none.png", {{b, CompareMode::exact}});
    EXPECT_EQ(v.outcome, Outcome::fail);
    EXPECT_EQ(v.reason, "no screenshot written");

    yub::conf::testing::write_file(dir.path() / "bmp.png", "BM not a png");
    v = judge_screenshot(dir.path() / "bmp.png", {{b, CompareMode::exact}});
    EXPECT_EQ(v.outcome, Outcome::fail);
    EXPECT_NE(v.reason.find("screenshot unreadable"), std::string::npos) << v.reason;
}

// The corpus holds, for some programs, the right final screen from several sources in several PNG
// formats (2-bit grey, palette, RGB) and palettes. Each must match the first reference as its
// comparison says, else the comparisons would fail a correct emulator. References photographed on
// different revisions of the console (a row whose hardware lists alternatives, "CPU CGB C | CPU CGB
// D") may differ where the revisions do: a run passes when it matches any of them.
TEST(RealReferences, AgreeAcrossSources) {
    auto corpus = yubtest::testromsdir();
    if (!std::filesystem::exists(corpus / "manifest.tsv"))
        GTEST_SKIP() << "test ROMs not found at " << corpus;
    int compared = 0;
    for (auto& row : load_manifest(corpus / "manifest.tsv")) {
        auto plan = plan_row(row, corpus);
        auto refs = plan.judge == Judge::screenshot ? plan.refs : plan.fallback_refs;
        // the screenshot rows' second opinions, compared with the tolerance
        if (plan.judge == Judge::screenshot)
            for (auto& alt : split_list(row.get("alt_screenshot_ref")))
                refs.push_back({corpus / alt, CompareMode::luma_tol50});
        if (refs.size() < 2 || row.get("hw").find('|') != std::string::npos) continue;
        Image first = load_png(refs[0].file);
        for (size_t i = 1; i < refs.size(); ++i) {
            auto res = compare_images(load_png(refs[i].file), first, refs[i].mode);
            EXPECT_TRUE(res.equal) << row.path << ": " << refs[i].file.filename() << " vs "
                                   << refs[0].file.filename() << ": " << res.reason;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0) << "no program with several references";
}

} // namespace
