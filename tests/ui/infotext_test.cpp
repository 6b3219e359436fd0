// The texts of the info boxes and the recent-ROM list.
#include "ui/infotext.h"
#include "ui/recentroms.h"
#include <gtest/gtest.h>
#include <vector>

using namespace yub;

namespace {

std::vector<uint8_t> image(size_t size) {
    std::vector<uint8_t> rom(size, 0);
    const char title[] = "TESTGAME";
    std::copy(title, title + 8, rom.begin() + 0x134);
    rom[0x147] = 0x03; // MBC1+RAM+BATTERY
    rom[0x148] = 0x01; // 64 KiB
    rom[0x149] = 0x02; // 8 KiB
    rom[0x143] = 0x80;
    uint8_t h = 0;
    for (size_t i = 0x134; i <= 0x14C; ++i) h = uint8_t(h - rom[i] - 1);
    rom[0x14D] = h;
    uint16_t g = 0;
    for (size_t i = 0; i < size; ++i) g = uint16_t(g + rom[i]);
    rom[0x14E] = uint8_t(g >> 8), rom[0x14F] = uint8_t(g);
    return rom;
}

bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(cartinfo, headerfactsandchecksums) {
    auto rom = image(0x10000);
    const std::string t = cartinfotext(rom.data(), rom.size(), "tcartmbc1", "/roms/test.gb");
    EXPECT_TRUE(has(t, "title: TESTGAME\n")) << t;
    EXPECT_TRUE(has(t, "mapper: tcartmbc1\n")) << t;
    EXPECT_TRUE(has(t, "cartridge type: 03 ")) << t;
    EXPECT_TRUE(has(t, "GBC: supported\n")) << t;
    EXPECT_TRUE(has(t, "header checksum: " + std::string(1, "0123456789ABCDEF"[rom[0x14D] >> 4])));
    EXPECT_TRUE(has(t, " (ok)\nglobal checksum: ")) << t;
    EXPECT_FALSE(has(t, "computed")) << t;

    // A changed byte: both sums are shown wrong, with the values computed.
    rom[0x134] ^= 1;
    const std::string bad = cartinfotext(rom.data(), rom.size(), "tcartmbc1", "/roms/test.gb");
    EXPECT_TRUE(has(bad, "header checksum: ")) << bad;
    size_t first = bad.find("(computed "), second = bad.find("(computed ", first + 1);
    EXPECT_NE(first, std::string::npos) << bad;
    EXPECT_NE(second, std::string::npos) << bad;
}

TEST(cartinfo, shortimage) {
    std::vector<uint8_t> rom(0x100, 0);
    EXPECT_TRUE(has(cartinfotext(rom.data(), rom.size(), "x", "a.gb"), "too short"));
    EXPECT_TRUE(has(cartinfotext(nullptr, 0, "x", "a.gb"), "too short"));
}

TEST(recentroms, mostrecentfirstwithoutrepeats) {
    trecentroms r;
    r.add("/roms/a.gb");
    r.add("/roms/b.gb");
    r.add("/roms/./a.gb"); // the same file spelled another way moves up
    ASSERT_EQ(r.entries().size(), 2u);
    EXPECT_EQ(r.entries()[0], "/roms/a.gb");
    EXPECT_EQ(r.entries()[1], "/roms/b.gb");
    r.add("");
    EXPECT_EQ(r.entries().size(), 2u);
    for (int i = 0; i < 20; ++i) r.add("/roms/" + std::to_string(i) + ".gb");
    EXPECT_EQ(r.entries().size(), trecentroms::maxentries);
    EXPECT_EQ(r.entries().front(), "/roms/19.gb");
    r.remove("/roms/19.gb");
    EXPECT_EQ(r.entries().front(), "/roms/18.gb");
}

// Entries with the same file name show as much of their folders as tells them apart.
TEST(recentroms, labelstellfilesofthesamenameapart) {
    struct row {
        std::vector<std::string> paths, labels;
    };
    const row rows[] = {
        {{"/roms/a.gb", "/roms/b.gb"}, {"a.gb", "b.gb"}},
        {{"/home/x/2048.gb", "/home/y/2048.gb"}, {"x/2048.gb", "y/2048.gb"}},
        {{"/p/q/g.gb", "/r/q/g.gb", "/s/g.gb"}, {"p/q/g.gb", "r/q/g.gb", "s/g.gb"}},
        {{"/g.gb", "/d/g.gb"}, {"g.gb", "d/g.gb"}},
        {{"relative/g.gb", "g.gb"}, {"relative/g.gb", "g.gb"}},
        {{}, {}},
    };
    for (const row& r : rows) EXPECT_EQ(distinctlabels(r.paths), r.labels) << r.paths.size();
}

} // namespace
