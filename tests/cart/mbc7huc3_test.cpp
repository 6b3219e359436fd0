// The MBC7's serial EEPROM and tilt sensor, and the HuC3's clock: driven through the registers a
// game writes, their battery files and their save-state chunks.
#include "batteryfixture.h"
#include "cart/huc3.h"
#include "cart/mbc7.h"
#include "cart/savefile.h"
#include "specialfixture.h"
#include <gtest/gtest.h>

using namespace carttest;
namespace fs = std::filesystem;

namespace {

// --- MBC7 --------------------------------------------------------------------------------------

// A game's view of the EEPROM: chip select, clock and data-in are bits 7, 6 and 1 of 0xA080, and
// data-out is bit 0 of a read there.
struct teepromcart : tinstalled {
    yub::tcartmbc7* mbc7;
    explicit teepromcart(const yub::tcartsettings* s = nullptr)
        : tinstalled(boardrom(tboard::mbc7), s), mbc7(dynamic_cast<yub::tcartmbc7*>(cart.get())) {
        std::fill(cart->ram(), cart->ram() + 512, 0xFF); // an erased chip
        write(0x0000, 0x0A);
        write(0x4000, 0x40);
    }
    void deselect() { write(0xA080, 0x00); }
    void select() {
        deselect();
        write(0xA080, 0x80);
    }
    void bit(bool b) {
        write(0xA080, uint8_t(0x80 | (b ? 2 : 0)));
        write(0xA080, uint8_t(0xC0 | (b ? 2 : 0)));
    }
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    // Start bit, opcode, address.
    void command(int opcode, int address) {
        select();
        bit(true);
        bits(uint32_t(opcode), 2);
        bits(uint32_t(address), 8);
    }
    void ewen() { command(0, 0xC0), deselect(); }
    void ewds() { command(0, 0x00), deselect(); }
    void writeword(int address, uint16_t v) {
        command(1, address);
        bits(v, 16);
        deselect();
        select(); // the chip reports ready
        deselect();
    }
    uint16_t readword(int address) {
        command(2, address);
        bit(false); // the dummy bit
        uint16_t v = 0;
        for (int i = 0; i < 16; ++i) {
            write(0xA080, 0xC0);
            write(0xA080, 0x80); // data-out changes on the falling clock
            v = uint16_t(v << 1 | (read(0xA080) & 1));
        }
        deselect();
        return v;
    }
    uint16_t word(int address) const { return mbc7->eepromword(uint8_t(address)); }
};

TEST(mbc7, eepromcommands) {
    teepromcart t;
    t.writeword(5, 0x1234);
    EXPECT_EQ(t.word(5), 0xFFFF) << "writing is disabled after power-on";

    t.ewen();
    t.writeword(5, 0x1234);
    EXPECT_EQ(t.word(5), 0x1234);
    EXPECT_EQ(t.cart->ram()[10], 0x12) << "high byte first";
    EXPECT_EQ(t.cart->ram()[11], 0x34);
    t.writeword(255, 0xBEEF);
    EXPECT_EQ(t.readword(5), 0x1234);
    EXPECT_EQ(t.readword(255), 0xBEEF);
    EXPECT_EQ(t.readword(6), 0xFFFF);

    t.command(3, 5); // ERASE: no data bits
    t.deselect();
    t.select();
    EXPECT_EQ(t.word(5), 0xFFFF);
    EXPECT_EQ(t.word(255), 0xBEEF);

    t.command(0, 0x40); // WRAL
    t.bits(0xA55A, 16);
    t.deselect();
    t.select();
    for (int a : {0, 5, 128, 255}) EXPECT_EQ(t.word(a), 0xA55A) << a;

    t.command(0, 0x80); // ERAL: no data bits
    t.deselect();
    t.select();
    for (int a : {0, 5, 128, 255}) EXPECT_EQ(t.word(a), 0xFFFF) << a;

    t.ewds();
    t.writeword(7, 0x0007);
    EXPECT_EQ(t.word(7), 0xFFFF) << "refused after EWDS";
    t.command(0, 0x80);
    t.deselect();
    t.ewen();
    t.writeword(7, 0x0007);
    EXPECT_EQ(t.word(7), 0x0007);
}

TEST(mbc7, eepromreportsbusyuntilselectedagain) {
    teepromcart t;
    t.ewen();
    t.command(1, 9);
    t.bits(0x5555, 16);
    EXPECT_EQ(t.read(0xA080) & 1, 0) << "busy";
    t.deselect();
    EXPECT_EQ(t.word(9), 0xFFFF);
    t.write(0xA080, 0x80);
    EXPECT_EQ(t.read(0xA080) & 1, 1) << "ready";
    EXPECT_EQ(t.word(9), 0x5555);
}

TEST(mbc7, eepromneedsthecontrollerregisters) {
    teepromcart t;
    t.ewen();
    t.write(0x4000, 0x00); // a RAM bank: 0xA080 is an EEPROM byte, not the chip's lines
    t.write(0xA080, 0x80);
    t.write(0xA080, 0xC2);
    t.write(0x4000, 0x40);
    t.writeword(3, 0x3333);
    EXPECT_EQ(t.word(3), 0x3333);
    t.write(0x0000, 0x00); // RAM disabled: the chip is not reached
    t.writeword(3, 0x4444);
    EXPECT_EQ(t.word(3), 0x3333);
    EXPECT_EQ(t.read(0xA080), 0xFF);
}

TEST(mbc7, batteryfileisthe512byteeeprom) {
    ttempdir d;
    const fs::path base = d.path / "tilt";
    {
        teepromcart t;
        t.cart->setsavename(base);
        t.cart->loadsav();
        std::fill(t.cart->ram(), t.cart->ram() + 512, 0xFF);
        t.ewen();
        t.writeword(0, 0x0102);
        t.writeword(200, 0xCAFE);
        EXPECT_EQ(t.cart->savesav(), "");
    }
    const std::vector<uint8_t> file = yubtest::readbytes(yub::withextension(base, ".sav"));
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(file[0], 0x01);
    EXPECT_EQ(file[1], 0x02);
    EXPECT_EQ(file[400], 0xCA);
    EXPECT_EQ(file[401], 0xFE);
    teepromcart again;
    again.cart->setsavename(base);
    EXPECT_EQ(again.cart->loadsav(), 0);
    EXPECT_EQ(again.readword(200), 0xCAFE);
    EXPECT_EQ(again.readword(0), 0x0102);
}

TEST(mbc7, tiltsensor) {
    struct {
        int x, y;
        uint16_t regx, regy;
    } cases[] = {
        {255, 255, 0x800, 0x800}, // level
        {0, 511, 0x8FF, 0x700},   // left edge, bottom edge
        {511, 0, 0x700, 0x8FF},
        {-50, 900, 0x8FF, 0x700}, // clamped to the sensor's range
    };
    for (const auto& c : cases) {
        teepromcart t;
        t.cart->settilt(c.x, c.y);
        EXPECT_EQ(t.read(0xA020) | t.read(0xA030) << 8, c.regx) << c.x;
        EXPECT_EQ(t.read(0xA040) | t.read(0xA050) << 8, c.regy) << c.y;
        EXPECT_EQ(t.read(0xB025), t.read(0xA025)) << "mirrored through the area";
        EXPECT_EQ(t.read(0xA000), 0);
        EXPECT_EQ(t.read(0xA070), 0);
        EXPECT_EQ(t.read(0xA090), 0xFF);
        // The debugger shows the register bank as the CPU sees it.
        EXPECT_EQ(t.cart->debugreadram(0x40, 0xA020, false), t.read(0xA020));
        EXPECT_EQ(t.cart->debugreadram(-1, 0xA030, true), t.read(0xA030));
    }
    teepromcart off;
    off.write(0x0000, 0x00);
    EXPECT_EQ(off.read(0xA020), 0xFF) << "RAM disabled";
}

// A state saved in the middle of an EEPROM command goes on with that command after loading; a
// state without a transfer leaves the chip idle, whatever the chip was doing before the load.
TEST(mbc7, eepromtransferacrossstates) {
    teepromcart a;
    a.ewen();
    a.command(1, 0x10);
    a.bits(0xAB, 8); // half of the data
    const std::vector<uint8_t> mid = savechunks(*a.cart);

    teepromcart c;
    c.ewen();
    c.command(1, 0x20); // another write in progress in the running machine
    c.bits(0x1, 4);
    loadchunks(*c.cart, mid);
    c.bits(0xCD, 8);
    c.deselect();
    c.select();
    EXPECT_EQ(c.word(0x10), 0xABCD) << "the command from the state completes";
    EXPECT_EQ(c.word(0x20), 0xFFFF);

    // A state that has no transfer chunk: the half-done command of the running machine is dropped.
    std::vector<uint8_t> notransfer;
    for (const yub::tchunk& ch : yub::splitchunks(mid.data(), mid.size()))
        if (ch.name != "mbc7_eeprom")
            addchunk(notransfer, std::string(ch.name), {ch.data, ch.data + ch.size});
    teepromcart d;
    d.ewen();
    d.command(1, 0x30);
    d.bits(0x12, 8);
    loadchunks(*d.cart, notransfer);
    d.bits(0x34, 8);
    d.deselect();
    d.select();
    EXPECT_EQ(d.word(0x30), 0xFFFF);
    EXPECT_EQ(d.mbc7->ee.phase, yub::tcartmbc7::ee_idle);
}

// --- HuC3 --------------------------------------------------------------------------------------

class fakeclock : public yub::tclocksource {
  public:
    int64_t now = 1'700'000'000;
    int64_t unixseconds() const override { return now; }
    double localdays() const override { return double(now) / 86400.0 + 25569.0; }
};

struct thuc3cart : tinstalled {
    yub::tcarthuc3* huc3;
    fakeclock clock;
    thuc3cart() : tinstalled(boardrom(tboard::huc3)), huc3(dynamic_cast<yub::tcarthuc3*>(cart.get())) {
        huc3->setclocksource(&clock);
    }
    uint8_t send(uint8_t cmd) {
        write(0x0000, 0x0B);
        write(0xA000, cmd);
        write(0x0000, 0x0D);
        write(0xA000, 0xFE); // acknowledge, as games do
        write(0x0000, 0x0C);
        return read(0xA000);
    }
    void setaddress(uint8_t a) {
        send(uint8_t(0x40 | (a & 15)));
        send(uint8_t(0x50 | a >> 4));
    }
    // Minutes of the day and days, through the chip's memory.
    std::pair<int, int> time() {
        send(0x60);
        setaddress(0);
        int m = 0, d = 0;
        for (int i = 0; i < 3; ++i) m |= (send(0x10) & 15) << (4 * i);
        for (int i = 0; i < 3; ++i) d |= (send(0x10) & 15) << (4 * i);
        return {m, d};
    }
    void settime(int m, int d) {
        setaddress(0);
        for (int i = 0; i < 3; ++i) send(uint8_t(0x30 | ((m >> (4 * i)) & 15)));
        for (int i = 0; i < 3; ++i) send(uint8_t(0x30 | ((d >> (4 * i)) & 15)));
        send(0x61);
    }
};

TEST(huc3, memorycellsreadandwrite) {
    thuc3cart t;
    t.setaddress(0x7E);
    EXPECT_EQ(t.send(0x39), 0x39) << "the response echoes the command and its result";
    EXPECT_EQ(t.send(0x3A), 0x3A);
    t.setaddress(0x7E);
    EXPECT_EQ(t.send(0x10), 0x19);
    EXPECT_EQ(t.send(0x10), 0x1A) << "the address moves on";
    EXPECT_EQ(t.send(0x62), 0x61) << "status: ready";
    t.write(0x0000, 0x0D);
    EXPECT_EQ(t.read(0xA000), 0x01) << "commands complete at once";
    t.write(0x0000, 0x0E);
    EXPECT_EQ(t.read(0xA000), 0xC0) << "infrared: no light";
    t.write(0x0000, 0x0A);
    EXPECT_EQ(t.read(0xA003), 0xA5) << "RAM again (the fixture's tag)";
}

TEST(huc3, clockcountsandcarriesintodays) {
    struct {
        int m, d, seconds, m2, d2;
    } cases[] = {
        {0, 0, 59, 0, 0},        {0, 0, 60, 1, 0},
        {1439, 7, 60, 0, 8},     {1439, 4095, 60, 0, 0}, // the 12-bit day counter wraps
        {100, 2, 86400, 100, 3},
    };
    for (const auto& c : cases) {
        thuc3cart t;
        t.settime(c.m, c.d);
        EXPECT_EQ(t.time(), std::make_pair(c.m, c.d));
        for (int i = 0; i < c.seconds; ++i) t.cart->tick();
        EXPECT_EQ(t.time(), std::make_pair(c.m2, c.d2)) << c.m << " " << c.d << " +" << c.seconds;
    }
    thuc3cart t;
    t.settime(2000, 1); // minutes past a day carry into the days
    EXPECT_EQ(t.time(), std::make_pair(560, 2));
}

TEST(huc3, batteryfilekeepsclockandcells) {
    ttempdir d;
    const fs::path base = d.path / "huc3";
    int64_t written = 0;
    {
        thuc3cart t;
        t.cart->setsavename(base);
        t.cart->loadsav();
        t.settime(600, 42);
        t.setaddress(0x80);
        t.send(0x3C);
        t.write(0x0000, 0x0A);
        t.write(0xA010, 0x77);
        written = t.clock.now;
        EXPECT_EQ(t.cart->savesav(), "");
    }
    const std::vector<uint8_t> file = yubtest::readbytes(yub::withextension(base, ".sav"));
    EXPECT_EQ(file.size(), 0x8000 + yub::tcarthuc3::clockblocksize);
    thuc3cart t;
    t.clock.now = written + 86400 + 90 * 60; // a day and an hour and a half later
    t.cart->setsavename(base);
    EXPECT_EQ(t.cart->loadsav(), 0);
    EXPECT_EQ(t.time(), std::make_pair(690, 43));
    t.setaddress(0x80);
    EXPECT_EQ(t.send(0x10) & 15, 0xC);
    t.write(0x0000, 0x0A);
    EXPECT_EQ(t.read(0xA010), 0x77);

    // A block written at the most distant past a file can state: the clock catches up as far as it
    // goes at once, 2^40 seconds (the subtraction from now does not overflow).
    std::vector<uint8_t> past = file;
    std::fill(past.begin() + 0x8000 + 12, past.begin() + 0x8000 + 20, 0);
    past[0x8000 + 19] = 0x80;
    yubtest::writebytes(yub::withextension(base, ".sav"), past);
    thuc3cart far;
    far.cart->setsavename(base);
    EXPECT_EQ(far.cart->loadsav(), 0);
    EXPECT_EQ(far.time(), std::make_pair(636, 3695));

    // A block that is not one of ours leaves the clock alone.
    std::vector<uint8_t> bad = file;
    bad[0x8000 + 6] = 0xFF; // minutes past the end of a day
    yubtest::writebytes(yub::withextension(base, ".sav"), bad);
    thuc3cart u;
    u.cart->setsavename(base);
    u.cart->loadsav();
    EXPECT_EQ(u.time(), std::make_pair(0, 0));
}

TEST(huc3, stateroundtripkeepstheclock) {
    thuc3cart a;
    a.settime(1234, 99);
    a.setaddress(0x33);
    a.send(0x35);
    for (int i = 0; i < 30; ++i) a.cart->tick();
    const std::vector<uint8_t> state = savechunks(*a.cart);
    thuc3cart b;
    loadchunks(*b.cart, state);
    EXPECT_EQ(savechunks(*b.cart), state);
    for (int i = 0; i < 30; ++i) b.cart->tick();
    EXPECT_EQ(b.time(), std::make_pair(1235, 99)) << "the part-minute came with the state";
}

} // namespace
