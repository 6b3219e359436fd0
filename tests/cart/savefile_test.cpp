// Battery files: where they go, what they hold, how short or long files are read, and that a write
// that fails halfway leaves the old file as it was. Real files in a temporary folder.
#include "cart/mbc3timer.h"
#include "cart/savefile.h"
#include "cartfixture.h"
#include <fstream>
#include <gtest/gtest.h>

using namespace carttest;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readfile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void writefile(const fs::path& p, const std::vector<uint8_t>& d) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed + (i >> 8));
    return v;
}

class fakeclock : public yub::tclocksource {
  public:
    int64_t now = 1'700'000'000;
    int64_t unixseconds() const override { return now; }
    double localdays() const override { return double(now) / 86400.0 + 25569.0; }
};

struct tbattery : tinstalled {
    tbattery(uint8_t type, uint8_t ramcode, const fs::path& base, const yub::tcartsettings* s = nullptr,
             const yub::tclocksource* clock = nullptr)
        : tinstalled(makerom(type, 2, ramcode), s) {
        if (auto* t = dynamic_cast<yub::tcartmbc3timer*>(cart.get())) t->setclocksource(clock);
        cart->setsavename(base);
    }
    std::vector<uint8_t> ramcontents() const { return {cart->ram(), cart->ram() + cart->ramsize}; }
};

TEST(batteryname, paths) {
    struct {
        const char *rom, *dir, *expected;
    } cases[] = {
        {"/roms/game.gb", "", "/roms/game"},         {"/roms/my.game.gbc", "", "/roms/my.game"},
        {"/roms.d/game", "", "/roms.d/game"},        {"/roms/game.gb", "/saves", "/saves/game"},
        {"/roms/game.gb", "/saves/", "/saves/game"}, {"/roms/game.gb", "saves", "/prog/saves/game"},
        {"roms/game.gb", "", "/prog/roms/game"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(yub::batterybasename(c.rom, c.dir, "/prog").string(), c.expected) << c.rom;
}

TEST(batteryname, missingsavedirwarning) {
    ttempdir d;
    EXPECT_FALSE(yub::saveramdirwarning("", "/prog"));
    EXPECT_FALSE(yub::saveramdirwarning(d.path.string(), "/prog"));
    EXPECT_EQ(
        yub::saveramdirwarning("nosuchdir", d.path).value_or(""),
        "Save path \"" + (d.path / "nosuchdir").string() +
            "\" does not exist. Your save files will not be saved until you change this in the settings.");
}

TEST(battery, roundtrip) {
    ttempdir d;
    const fs::path base = d.path / "game";
    const std::vector<uint8_t> data = pattern(0x8000, 3);
    {
        tbattery b(0x03, 3, base);
        EXPECT_EQ(b.cart->loadsav(), 0);
        EXPECT_TRUE(fs::exists(d.path / "game.sav")) << "created empty at load time";
        EXPECT_EQ(fs::file_size(d.path / "game.sav"), 0u);
        std::copy(data.begin(), data.end(), b.cart->ram());
        b.cart->savesav();
    }
    EXPECT_EQ(readfile(d.path / "game.sav"), data);
    tbattery again(0x03, 3, base);
    EXPECT_EQ(again.cart->loadsav(), 0);
    EXPECT_EQ(again.ramcontents(), data);
    EXPECT_TRUE(again.cart->ramloaded);
    EXPECT_EQ(again.cart->loadedramlen, 0x8000u);
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename(), "game.sav") << "no temporary file left";
}

TEST(battery, nobatterynofile) {
    ttempdir d;
    tbattery b(0x02, 3, d.path / "game"); // MBC1+RAM without battery
    b.cart->loadsav();
    b.cart->savesav();
    EXPECT_FALSE(fs::exists(d.path / "game.sav"));
}

TEST(battery, shortfilefillsrestasuninitialised) {
    ttempdir d;
    yub::tcartsettings s;
    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "5a";
    const std::vector<uint8_t> data = pattern(2048, 9);
    writefile(d.path / "game.sav", data);
    tbattery b(0x03, 2, d.path / "game", &s);
    EXPECT_EQ(b.cart->loadsav(), 0);
    const std::vector<uint8_t> ram = b.ramcontents();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), ram.begin()));
    for (size_t i = 2048; i < ram.size(); ++i) ASSERT_EQ(ram[i], 0x5A) << i;
    EXPECT_EQ(b.cart->loadedramlen, 2048u);
}

TEST(battery, extrabytesafterram) {
    ttempdir d;
    // Longer than the RAM: the RAM, then a block the controller may take (a plain MBC1 ignores it).
    std::vector<uint8_t> data = pattern(0x8000 + 48, 1);
    writefile(d.path / "game.sav", data);
    tbattery b(0x03, 3, d.path / "game");
    b.cart->loadsav();
    EXPECT_TRUE(std::equal(b.cart->ram(), b.cart->ram() + 0x8000, data.begin()));
    EXPECT_EQ(b.cart->loadedramlen, 0x8000u);
}

TEST(battery, bigramsavesonlybanksinuse) {
    struct {
        int bank;
        size_t length;
    } cases[] = {{0, 0x2000}, {1, 0x8000}, {3, 0x8000}, {4, 0x20000}, {15, 0x20000}};
    for (const auto& c : cases) {
        ttempdir d;
        tbattery b(0x1B, 4, d.path / "game"); // MBC5, 128 KiB
        b.cart->loadsav();
        b.write(0x4000, uint8_t(c.bank));
        b.write(0x4000, 0);
        b.cart->savesav();
        EXPECT_EQ(fs::file_size(d.path / "game.sav"), c.length) << "highest bank " << c.bank;
        // Reading it back remembers how far the RAM was in use.
        tbattery again(0x1B, 4, d.path / "game");
        again.cart->loadsav();
        again.cart->savesav();
        EXPECT_EQ(fs::file_size(d.path / "game.sav"), c.length);
    }
}

TEST(battery, unopenablefiles) {
    ttempdir d;
    tbattery nofolder(0x03, 2, d.path / "absent" / "game");
    EXPECT_EQ(nofolder.cart->loadsav(), 2);
    fs::create_directory(d.path / "game.sav");
    yub::tcartsettings s;
    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "C3";
    tbattery folder(0x03, 2, d.path / "game", &s);
    EXPECT_EQ(folder.cart->loadsav(), 1) << "opens for reading only";
    EXPECT_EQ(folder.cart->ram()[100], 0xC3);
    folder.cart->savesav(); // fails quietly
    EXPECT_TRUE(fs::is_directory(d.path / "game.sav"));
}

TEST(atomicwrite, failedwriteleavesoldfile) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    const std::vector<uint8_t> old = pattern(0x2000, 1), next = pattern(0x2000, 2);
    writefile(p, old);
    for (bool crash : {false, true}) {
        yub::twritefault fault{0x1000, crash};
        EXPECT_FALSE(yub::writefileatomic(p, next.data(), next.size(), &fault));
        EXPECT_EQ(readfile(p), old) << (crash ? "crash" : "write error");
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(d.path)) ++files, (void)e;
        EXPECT_EQ(files, crash ? 2u : 1u)
            << "a failed write cleans up; a crash leaves only its temporary file";
    }
    // The next save works despite the leftover.
    tbattery b(0x03, 2, d.path / "game");
    b.cart->loadsav();
    EXPECT_EQ(b.ramcontents(), old);
    std::copy(next.begin(), next.end(), b.cart->ram());
    b.cart->savesav();
    EXPECT_EQ(readfile(p), next);
}

TEST(atomicwrite, keepspermissionsandfollowslinks) {
    ttempdir d;
    const fs::path real = d.path / "real.sav", link = d.path / "link.sav";
    writefile(real, {1, 2, 3});
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, link);
    const uint8_t data[] = {4, 5};
    ASSERT_TRUE(yub::writefileatomic(link, data, sizeof data));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readfile(real), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(uninitialisedram, fills) {
    yub::tcartsettings s;
    tinstalled t(makerom(0x03, 2, 3), &s);
    auto* cart = t.cart.get();

    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "A5";
    cart->filluninitram(0);
    EXPECT_EQ(cart->ram()[0], 0xA5);
    EXPECT_EQ(cart->ram()[0x7FFF], 0xA5);
    s.WRAMinitvalue = "zz";
    cart->filluninitram(0x10);
    EXPECT_EQ(cart->ram()[0x0F], 0xA5) << "before the start offset: untouched";
    EXPECT_EQ(cart->ram()[0x10], 0x00) << "not a hexadecimal number: 0";

    s.UninitedWRAM = 0;
    std::fill(cart->ram(), cart->ram() + 0x8000, 0x77);
    cart->filluninitram(2); // 0x7FFE bytes: whole words only, the last two bytes keep their contents
    EXPECT_EQ(cart->ram()[0], 0x77);
    EXPECT_EQ(cart->ram()[0x7FFE], 0x77);
    EXPECT_EQ(cart->ram()[0x7FFF], 0x77);
    size_t flipped = 0;
    for (uint32_t i = 0; i < 0x7FFC / 4; ++i) {
        const uint8_t* p = cart->ram() + 2 + 4 * i;
        const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        const uint32_t expected = (((i >> 1) ^ (i >> 6)) & 1) ? 0 : 0xFFFFFFFFu;
        flipped += size_t(__builtin_popcount(w ^ expected));
    }
    // One bit in 64 flips: about 4095 of 262080; far outside this range means a broken pattern.
    EXPECT_GT(flipped, 3000u);
    EXPECT_LT(flipped, 5300u);

    s.UninitedWRAM = 2;
    cart->filluninitram(0);
    size_t distinct[256] = {};
    for (uint32_t i = 0; i < 0x8000; ++i) ++distinct[cart->ram()[i]];
    EXPECT_LT(*std::max_element(std::begin(distinct), std::end(distinct)), 400u);
}

} // namespace
