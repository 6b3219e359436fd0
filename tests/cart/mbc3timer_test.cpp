// The MBC3 clock: counting, latching, register access, catching up after the console was off, and
// its clock block and legacy clock file.
#include "cart/mbc3timer.h"
#include "cart/savefile.h"
#include "cartfixture.h"
#include <array>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

using namespace carttest;
using regs5 = std::array<uint32_t, 5>;
namespace fs = std::filesystem;

namespace {

class fakeclock : public yub::tclocksource {
  public:
    int64_t now = 1'700'000'000;
    int64_t unixseconds() const override { return now; }
    double localdays() const override { return double(now + 3600) / 86400.0 + 25569.0; } // UTC+1
};

struct tclockcart : tinstalled {
    fakeclock clock;
    yub::tcartmbc3timer* timer;
    explicit tclockcart(uint8_t type = 0x10, const yub::tcartsettings* s = nullptr)
        : tinstalled(makerom(type, 2, type == 0x10 ? 3 : 0), s),
          timer(dynamic_cast<yub::tcartmbc3timer*>(cart.get())) {
        timer->setclocksource(&clock);
    }
    uint8_t readreg(int bank) {
        write(0x0000, 0x0A);
        write(0x4000, uint8_t(bank));
        return read(0xA000);
    }
};

TEST(rtc, tick) {
    struct {
        regs5 before, after;
    } cases[] = {
        {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}},
        {{59, 0, 0, 0, 0}, {0, 1, 0, 0, 0}},
        {{59, 59, 0, 0, 0}, {0, 0, 1, 0, 0}},
        {{59, 59, 23, 7, 0}, {0, 0, 0, 8, 0}},
        {{59, 59, 23, 255, 0x00}, {0, 0, 0, 0, 0x01}},
        {{59, 59, 23, 255, 0x01}, {0, 0, 0, 0, 0x80}},
        {{59, 59, 23, 255, 0x81}, {0, 0, 0, 0, 0x80}},
        {{59, 59, 23, 255, 0x41}, {59, 59, 23, 255, 0x41}}, // halted
        // Values past a counter's limit count on to the register's width and wrap without a carry.
        {{63, 5, 0, 0, 0}, {0, 5, 0, 0, 0}},
        {{59, 63, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {{59, 59, 31, 9, 0}, {0, 0, 0, 9, 0}},
        {{60, 61, 25, 0, 0}, {61, 61, 25, 0, 0}},
    };
    for (const auto& c : cases) {
        tclockcart t;
        t.timer->regs = c.before;
        t.timer->tick();
        EXPECT_EQ(t.timer->regs, c.after);
        EXPECT_EQ(t.timer->latched, c.after) << "the latched copy follows while the latch is open";
    }
}

// In a machine the clock keeps its own phase from the machine's time: a second ends 2 097 152
// units after the last one, writing the seconds register starts a fresh second, writing any other
// register does not, and a halted clock's part-second waits for it.
TEST(rtc, subsecondcounter) {
    struct tmachinetime {
        uint32_t now = 1000;
        static uint32_t read(const void* obj) { return static_cast<const tmachinetime*>(obj)->now; }
    } time;
    constexpr uint32_t second = 2097152;
    tclockcart t;
    t.cart->clockfn = &tmachinetime::read;
    t.cart->clockobj = &time;
    auto at = [&](uint32_t units) {
        time.now += units;
        t.timer->tick(); // the machine's once-a-second call only catches up
        return t.timer->regs[0];
    };
    at(0);
    EXPECT_EQ(at(second - 1), 0u);
    EXPECT_EQ(at(1), 1u);
    at(second / 2);
    t.write(0x0000, 0x0A);
    t.write(0x4000, 0x08);
    t.write(0xA000, 10); // a fresh second from here
    EXPECT_EQ(at(second * 7 / 8), 10u);
    EXPECT_EQ(at(second / 8), 11u);
    at(second / 2);
    t.write(0x4000, 0x09);
    t.write(0xA000, 3); // minutes: the part-second goes on
    EXPECT_EQ(at(second / 2), 12u);
    at(second / 4);
    t.write(0x4000, 0x0C);
    t.write(0xA000, 0x40); // halt
    EXPECT_EQ(at(second * 5), 12u);
    t.write(0xA000, 0x00);
    EXPECT_EQ(at(second * 3 / 4 - 1), 12u);
    EXPECT_EQ(at(1), 13u);
    EXPECT_EQ(t.readreg(8), 13) << "the latched copy follows";
}

TEST(rtc, latch) {
    tclockcart t;
    t.timer->tick();
    t.write(0x6000, 0x01);
    t.timer->tick();
    t.timer->tick();
    EXPECT_EQ(t.timer->regs[0], 3u);
    EXPECT_EQ(t.readreg(8), 1) << "frozen by writing 1";
    t.write(0x6000, 0x00);
    EXPECT_EQ(t.readreg(8), 3) << "writing 0 takes one snapshot";
    t.timer->tick();
    EXPECT_EQ(t.readreg(8), 4) << "and the copy follows the clock again";
    t.write(0x6000, 0x00);
    t.timer->regs[0] = 9;
    EXPECT_EQ(t.readreg(8), 4) << "0 without a preceding 1 takes no snapshot";
}

TEST(rtc, registeraccess) {
    tclockcart t;
    t.timer->regs = {1, 2, 3, 4, 0x41};
    t.timer->latched = t.timer->regs;
    for (int b = 8; b <= 12; ++b) EXPECT_EQ(t.readreg(b), t.timer->latched[b - 8]) << b;
    EXPECT_EQ(t.pages[0xA].ptr, nullptr);
    EXPECT_EQ(t.read(0xBFFF), 0x41) << "any address shows the register";
    // Each register keeps only its own bits.
    const uint8_t widths[5] = {0x3F, 0x3F, 0x1F, 0xFF, 0xC1};
    for (int b = 8; b <= 12; ++b) {
        t.write(0x4000, uint8_t(b));
        t.write(0xA000, 0xFF);
        EXPECT_EQ(t.timer->regs[b - 8], widths[b - 8]) << b;
        EXPECT_EQ(t.read(0xA000), widths[b - 8]) << b;
    }
    t.write(0x4000, 0x0A);
    t.write(0xA000, 17);
    EXPECT_EQ(t.timer->regs[2], 17u);
    EXPECT_EQ(t.timer->latched[2], 17u);
    t.write(0x6000, 1);
    t.write(0xA000, 5);
    EXPECT_EQ(t.timer->regs[2], 5u);
    EXPECT_EQ(t.timer->latched[2], 17u) << "a frozen latch keeps its copy";
    t.write(0x4000, 0x01);
    EXPECT_EQ(t.rambank(), 1) << "RAM banks are direct again";
    EXPECT_NE(t.pages[0xA].ptr, nullptr);
    t.write(0x4000, 0x0D);
    EXPECT_EQ(t.read(0xA000), 0xFF) << "bank 13 is neither RAM nor clock";
    t.write(0x0000, 0x00);
    t.write(0x4000, 0x08);
    EXPECT_EQ(t.read(0xA000), 0xFF) << "disabled: no clock either";
    t.cart->debugwriteram(12, 0xA000, 0x01);
    EXPECT_EQ(t.timer->regs[4], 1u);
    EXPECT_EQ(t.timer->latched[4], 1u);
    EXPECT_EQ(t.cart->debugreadram(9, 0xA000, true), t.timer->latched[1]);
    EXPECT_FALSE(t.cart->ramenabled);
}

TEST(rtc, advance) {
    struct {
        regs5 before;
        int64_t seconds;
        regs5 after;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 3661, {1, 1, 1, 0, 0}},
        {{30, 30, 12, 0, 0}, 86400 + 1800 + 30, {0, 1, 13, 1, 0}},
        {{0, 0, 0, 200, 0}, 86400 * 56, {0, 0, 0, 0, 0x01}},
        {{0, 0, 0, 0, 0}, 86400 * 512, {0, 0, 0, 0, 0x80}},
        {{0, 0, 0, 0, 0}, 86400 * 1000, {0, 0, 0, 232, 0x81}},
        {{0, 0, 0, 0, 0}, 86400 * 2000, {0, 0, 0, 208, 0x81}},
        {{0, 0, 0, 0, 0x40}, 61, {1, 1, 0, 0, 0x40}}, // the halt bit is not consulted
        {{5, 5, 5, 5, 0}, -1000, {5, 5, 5, 5, 0}},    // a time in the future: no change
    };
    for (const auto& c : cases) {
        tclockcart t;
        t.timer->regs = c.before;
        t.timer->advance(c.seconds);
        EXPECT_EQ(t.timer->regs, c.after) << c.seconds;
    }
}

std::vector<uint8_t> clockblock(const regs5& r, const regs5& l, uint32_t time, uint32_t high,
                                size_t length = 48) {
    std::vector<uint8_t> b;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    for (uint32_t v : r) put(v);
    for (uint32_t v : l) put(v);
    put(time);
    put(high);
    b.resize(length);
    return b;
}

TEST(rtc, clockblock) {
    struct {
        const char* name;
        std::vector<uint8_t> block;
        bool taken;
        regs5 regs;
    } cases[] = {
        {"48 bytes, 1 h later",
         clockblock({1, 2, 3, 4, 0}, {9, 9, 9, 9, 0}, 1'700'000'000 - 3600, 0),
         true,
         {1, 2, 4, 4, 0}},
        {"44 bytes",
         clockblock({1, 2, 3, 4, 0}, {9, 9, 9, 9, 0}, 1'700'000'000, 0, 44),
         true,
         {1, 2, 3, 4, 0}},
        {"high time word set", clockblock({1, 2, 3, 4, 0}, {}, 1'700'000'000, 1), false, {0, 0, 0, 0, 0}},
        {"40 bytes", clockblock({1, 2, 3, 4, 0}, {}, 1'700'000'000, 0, 40), false, {0, 0, 0, 0, 0}},
        {"register above 255", clockblock({1, 2, 300, 4, 0}, {}, 1'700'000'000, 0), false, {1, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        tclockcart t;
        t.timer->loadsavextra(c.block.data(), c.block.size());
        EXPECT_EQ(t.timer->regs, c.regs) << c.name;
        EXPECT_EQ(t.timer->clockfromsav, c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(t.timer->latched, (regs5{9, 9, 9, 9, 0})) << c.name;
        }
    }
}

TEST(rtc, batteryfileroundtrip) {
    ttempdir d;
    const fs::path base = d.path / "clock";
    std::vector<uint8_t> ram(0x8000);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i ^ (i >> 9));
    {
        tclockcart t;
        t.cart->setsavename(base);
        t.cart->loadsav();
        std::copy(ram.begin(), ram.end(), t.cart->ram());
        t.timer->regs = {10, 20, 5, 100, 0x01};
        t.timer->latched = {1, 2, 3, 4, 0};
        t.cart->savesav();
    }
    EXPECT_EQ(fs::file_size(d.path / "clock.sav"), 0x8000u + 48);
    EXPECT_EQ(fs::file_size(d.path / "clock.rtc"), 12u);
    tclockcart again;
    again.clock.now += 2 * 86400 + 50;
    again.cart->setsavename(base);
    EXPECT_EQ(again.cart->loadsav(), 0);
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), again.cart->ram()));
    EXPECT_EQ(again.timer->regs, (regs5{0, 21, 5, 102, 0x01}));
    EXPECT_EQ(again.timer->latched, (regs5{1, 2, 3, 4, 0}));
    EXPECT_TRUE(again.timer->clockfromsav);
}

TEST(rtc, shortramfilecarriesclockblock) {
    // 16 KiB of a 32 KiB RAM followed by a 44-byte clock block: not a whole number of banks, so the
    // odd bytes at the end are the clock.
    ttempdir d;
    std::vector<uint8_t> file(0x4000, 0x3C);
    const std::vector<uint8_t> block = clockblock({7, 8, 9, 10, 0}, {1, 1, 1, 1, 0}, 1'700'000'000, 0, 44);
    file.insert(file.end(), block.begin(), block.end());
    std::ofstream(d.path / "clock.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    yub::tcartsettings s;
    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "E1";
    tclockcart t(0x10, &s);
    t.cart->setsavename(d.path / "clock");
    t.cart->loadsav();
    EXPECT_EQ(t.cart->loadedramlen, 0x4000u);
    EXPECT_EQ(t.cart->ram()[0x3FFF], 0x3C);
    EXPECT_EQ(t.cart->ram()[0x4000], 0xE1);
    EXPECT_TRUE(t.timer->clockfromsav);
    EXPECT_EQ(t.timer->regs, (regs5{7, 8, 9, 10, 0}));
}

TEST(rtc, withoutramonlytheclockissaved) {
    for (bool vba : {true, false}) {
        ttempdir d;
        yub::tcartsettings s;
        s.RTCVBA = vba;
        {
            tclockcart t(0x0F, &s);
            t.cart->setsavename(d.path / "clock");
            EXPECT_TRUE(t.cart->hasbatterydata());
            t.cart->loadsav();
            t.timer->regs = {10, 20, 5, 100, 0x40};
            t.cart->savesav();
        }
        EXPECT_EQ(fs::exists(d.path / "clock.sav") ? fs::file_size(d.path / "clock.sav") : 0u,
                  vba ? 48u : 0u);
        ASSERT_TRUE(fs::exists(d.path / "clock.rtc"));
        // The legacy clock file alone brings the clock back, halt bit included.
        std::error_code ec;
        fs::remove(d.path / "clock.sav", ec);
        tclockcart again(0x0F, &s);
        again.clock.now += 3600;
        again.cart->setsavename(d.path / "clock");
        again.cart->loadsav();
        EXPECT_FALSE(again.timer->clockfromsav);
        EXPECT_EQ(again.timer->regs, (regs5{10, 20, 6, 100, 0x40}));
        EXPECT_EQ(again.timer->latched, again.timer->regs);
    }
}

TEST(rtc, legacyfilelayout) {
    ttempdir d;
    tclockcart t;
    t.cart->setsavename(d.path / "clock");
    t.timer->regs = {0, 0, 12, 1, 0x81};
    t.cart->savesav();
    std::ifstream f(d.path / "clock.rtc", std::ios::binary);
    char bytes[12];
    ASSERT_TRUE(f.read(bytes, 12));
    double start;
    std::memcpy(&start, bytes, 8);
    EXPECT_NEAR(start, t.clock.localdays() - 512 - 256 - 1 - 0.5, 1e-6);
    EXPECT_EQ(bytes[8], 0);

    yub::tcartsettings off;
    off.RTCLegacy = false;
    ttempdir d2;
    tclockcart t2(0x10, &off);
    t2.cart->setsavename(d2.path / "clock");
    t2.cart->savesav();
    EXPECT_FALSE(fs::exists(d2.path / "clock.rtc"));
}

TEST(rtc, badlegacyfiles) {
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"too short", {1, 2, 3}}, {"zero start", std::vector<uint8_t>(12, 0)}};
    for (const auto& c : cases) {
        ttempdir d;
        std::ofstream(d.path / "clock.rtc", std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        tclockcart t(0x0F);
        t.timer->regs = {1, 1, 1, 1, 0};
        t.cart->setsavename(d.path / "clock");
        t.cart->loadsav();
        EXPECT_EQ(t.timer->regs, (c.bytes.size() < 8 ? regs5{1, 1, 1, 1, 0} : regs5{})) << c.name;
    }
}

} // namespace
