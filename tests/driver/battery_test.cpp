// Battery saves through the driver, as the player meets them: a game with a ".sav" beside it is
// loaded, runs, is reset and closed, and its progress must be on disk afterwards, unharmed.
#include "batteryfixture.h"
#include "cart/mbc3timer.h"
#include "driverfixture.h"
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace yub;
using namespace yubtest;
namespace fs = std::filesystem;

namespace {

constexpr uint8_t clockhalt = 0x40, clockday8 = 0x01;

tcartmbcbase& cartof(tmainloop& loop) { return dynamic_cast<tcartmbcbase&>(*loop.machine().cart()); }
std::vector<uint8_t> ramof(tmainloop& loop) {
    tcartmbcbase& c = cartof(loop);
    return {c.ram(), c.ram() + c.ramsize};
}
std::array<uint32_t, 5> clockof(tmainloop& loop) {
    auto* t = dynamic_cast<tcartmbc3timer*>(loop.machine().cart());
    return t ? t->regs : std::array<uint32_t, 5>{};
}

// A game in a folder of its own: the ROM and, when asked, a battery file beside it.
struct tgame {
    ttempdir dir;
    fs::path rom, sav;
    tgame(uint8_t type, uint8_t ramcode) : rom(dir.path / "game.gb"), sav(dir.path / "game.sav") {
        writebytes(rom, batteryrom(type, ramcode));
    }
};

// The first bytes of a battery file: 0x5A twice, so the program's copy of the first byte plus one
// shows at the second.
std::vector<uint8_t> savedram(size_t n) {
    std::vector<uint8_t> v = bytepattern(n, 0x21);
    if (n >= 2) v[0] = v[1] = 0x5A;
    return v;
}

// A halted clock (it does not tick while the test runs) at day 456, 05:20:10.
const std::array<uint32_t, 5> storedclock = {10, 20, 5, 200, clockhalt | clockday8};

// The clock after a load: as stored, give or take the second or two the test itself takes.
void expectclock(const std::array<uint32_t, 5>& got, const char* when) {
    EXPECT_GE(got[0], 10u) << when;
    EXPECT_LE(got[0], 13u) << when;
    for (int i = 1; i < 5; ++i) EXPECT_EQ(got[i], storedclock[i]) << when << ", register " << i;
}

// Loads and runs the game for some frames of the given host time, calling perframe after each (the
// ROM closes after the last).
void play(fakedriver& d, const fs::path& rom, int frames, const std::function<void(int)>& perframe = {},
          long double frametime = 0.002L) {
    ASSERT_TRUE(d.loop.loadrom(rom.string(), true));
    d.run(frames, frametime, [&](int n) {
        if (perframe) perframe(n);
        return true;
    });
}

// The reported fault: the ".sav" was never loaded, then overwritten at exit with blank RAM.
TEST(BatteryGame, KeepsTheSaveAndTheProgramsWrite) {
    tgame g(0x03, 2); // MBC1+RAM+BATTERY, 8 KiB
    const std::vector<uint8_t> saved = savedram(0x2000);
    writebytes(g.sav, saved);
    fakedriver d(false);
    play(d, g.rom, 20);
    EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes.front().first;
    std::vector<uint8_t> expected = saved;
    expected[1] = 0x5B;
    EXPECT_EQ(readbytes(g.sav), expected);
    EXPECT_EQ(readbytes(g.dir.path / "game.sav.bak"), saved) << "the file as the run found it";
}

// Load, run, close, load again: the RAM and the clock come back as the machine had them, for
// every standard controller with a battery.
TEST(BatteryGame, RoundTripForEveryController) {
    struct {
        const char* name;
        uint8_t type, ramcode;
        bool clock;
    } cases[] = {
        {"MBC1", 0x03, 3, false},
        {"MBC2", 0x06, 0, false},
        {"MBC3", 0x13, 3, false},
        {"MBC3 clock and RAM", 0x10, 3, true},
        {"MBC3 clock without RAM", 0x0F, 0, true},
        {"MBC5", 0x1B, 3, false},
        {"camera", 0xFC, 4, false},
    };
    const int64_t now = int64_t(std::time(nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tgame g(c.type, c.ramcode);
        std::vector<uint8_t> ramatend;
        std::array<uint32_t, 5> clockatend{};
        size_t ramsize = 0;
        {
            fakedriver d(false);
            ASSERT_TRUE(d.loop.loadrom(g.rom.string(), false, true));
            ramsize = cartof(d.loop).ramsize;
            d.loop.closerom();
            std::vector<uint8_t> file = savedram(ramsize);
            if (c.clock) {
                const auto block = clockblock(storedclock, now);
                file.insert(file.end(), block.begin(), block.end());
            }
            writebytes(g.sav, file);
            play(d, g.rom, 30, [&](int n) {
                if (n == 0 && ramsize) {
                    std::vector<uint8_t> loaded = ramof(d.loop);
                    loaded[1] = file[1]; // where the program wrote already
                    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), file.begin())) << "not loaded";
                }
                if (n == 29) ramatend = ramof(d.loop), clockatend = clockof(d.loop);
            });
            EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes.front().first;
        }
        if (ramsize) {
            EXPECT_NE(ramatend[1], 0x5A) << "the program's write did not land";
        }
        const std::vector<uint8_t> file = readbytes(g.sav);
        ASSERT_GE(file.size(), ramsize);
        EXPECT_TRUE(std::equal(ramatend.begin(), ramatend.end(), file.begin()));
        if (c.clock) {
            EXPECT_EQ(file.size(), ramsize + 48) << "RAM and clock block";
            expectclock(clockatend, "at the end of the run");
        }

        fakedriver again(false);
        ASSERT_TRUE(again.loop.loadrom(g.rom.string(), true));
        EXPECT_EQ(ramof(again.loop), ramatend);
        if (c.clock) expectclock(clockof(again.loop), "loaded again");
    }
}

// A hard reset makes a fresh cartridge; it must start with the RAM and clock the machine had
// (before, the RAM went into a block that did not exist yet, and the clock restarted at day 0).
TEST(BatteryGame, ResetKeepsRamAndClock) {
    struct {
        const char* name;
        uint8_t type, ramcode;
    } cases[] = {
        {"MBC1 with RAM", 0x03, 2}, {"MBC3 clock without RAM", 0x0F, 0}, {"MBC3 clock and RAM", 0x10, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tgame g(c.type, c.ramcode);
        const bool clock = c.type != 0x03;
        std::vector<uint8_t> file = savedram(c.ramcode ? (c.ramcode == 2 ? 0x2000 : 0x8000) : 0);
        if (clock) {
            const auto block = clockblock(storedclock, int64_t(std::time(nullptr)));
            file.insert(file.end(), block.begin(), block.end());
        }
        writebytes(g.sav, file);
        fakedriver d(false);
        std::vector<uint8_t> ramatreset, ramatend;
        std::array<uint32_t, 5> clockatreset{};
        const tcart* before = nullptr;
        play(d, g.rom, 40, [&](int n) {
            if (n == 10) {
                before = d.loop.machine().cart();
                ramatreset = ramof(d.loop);
                clockatreset = clockof(d.loop);
                d.loop.keydown(vk_multiply); // the reset key makes a fresh cartridge
            }
            if (n == 11) d.loop.keyup(vk_multiply);
            if (n == 11) {
                EXPECT_NE(d.loop.machine().cart(), before) << "no fresh cartridge";
                EXPECT_EQ(ramof(d.loop), ramatreset);
                EXPECT_EQ(clockof(d.loop), clockatreset);
            }
            if (n == 39) ramatend = ramof(d.loop);
        });
        EXPECT_TRUE(d.window.boxes.empty()) << d.window.boxes.front().first;
        if (clock) expectclock(clockatreset, "at the reset");
        const std::vector<uint8_t> saved = readbytes(g.sav);
        EXPECT_TRUE(std::equal(ramatend.begin(), ramatend.end(), saved.begin()));
        if (clock) {
            ASSERT_EQ(saved.size(), ramatend.size() + 48);
            std::array<uint32_t, 5> savedclock{};
            for (size_t i = 0; i < 5; ++i)
                for (size_t b = 0; b < 4; ++b)
                    savedclock[i] |= uint32_t(saved[ramatend.size() + 4 * i + b]) << (8 * b);
            expectclock(savedclock, "in the file");
        }
    }
}

// The legacy clock file alone sets the clock, and survives the run.
TEST(BatteryGame, LegacyClockFileSetsTheClock) {
    tgame g(0x0F, 0);
    // The clock started 3 days, 2 hours and 30 minutes ago, local time, and runs.
    const double daysnow = systemclocksource().localdays();
    const double start = daysnow - (3.0 + 2.0 / 24 + 30.0 / 1440);
    std::vector<uint8_t> rtc(12, 0);
    std::memcpy(rtc.data(), &start, 8);
    writebytes(g.dir.path / "game.rtc", rtc);
    fakedriver d(false);
    std::array<uint32_t, 5> loaded{};
    play(d, g.rom, 5, [&](int n) {
        if (n == 0) loaded = clockof(d.loop);
    });
    EXPECT_EQ(loaded[4], 0u);
    EXPECT_EQ(loaded[3], 3u);
    EXPECT_EQ(loaded[2], 2u);
    EXPECT_GE(loaded[1], 29u);
    EXPECT_LE(loaded[1], 31u);
    // Both files now hold the clock.
    EXPECT_EQ(readbytes(g.sav).size(), 48u);
    EXPECT_EQ(readbytes(g.dir.path / "game.rtc").size(), 12u);
}

// A battery file the user made read-only stays as it is, bytes, mode and owner, and the player
// learns at load and at close that the progress is not saved.
TEST(BatteryGame, ReadOnlyFileIsLeftAlone) {
    tgame g(0x03, 2);
    const std::vector<uint8_t> saved = savedram(0x2000);
    writebytes(g.sav, saved);
    fs::permissions(g.sav, fs::perms::owner_read | fs::perms::group_read);
    struct stat before {};
    ASSERT_EQ(::stat(g.sav.c_str(), &before), 0);
    fakedriver d(false);
    play(d, g.rom, 20);
    struct stat after {};
    ASSERT_EQ(::stat(g.sav.c_str(), &after), 0);
    EXPECT_EQ(readbytes(g.sav), saved);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(d.window.boxes.size(), 2u);
    EXPECT_EQ(d.window.boxes[0].second, "warning");
    EXPECT_EQ(
        d.window.boxes[0].first,
        "Failed to open sav file for write. To save your progress, set the save dir to a writeable dir.");
    EXPECT_EQ(d.window.boxes[1].second, "error");
    EXPECT_NE(d.window.boxes[1].first.find("read-only"), std::string::npos) << d.window.boxes[1].first;
}

// A save in a folder the user cannot write to (no temporary file can be made there) is written in
// place; a save that fails is shown, never dropped silently.
TEST(BatteryGame, ReadOnlyFolderIsSavedInPlaceOrTheFailureShown) {
    tgame g(0x03, 2);
    const std::vector<uint8_t> saved = savedram(0x2000);
    writebytes(g.sav, saved);
    givetouser(g.dir.path);
    fs::permissions(g.dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string failure = asuser([&]() -> std::string {
        fakedriver d(false);
        play(d, g.rom, 20);
        if (!d.window.boxes.empty()) return "box: " + d.window.boxes.front().first;
        return {};
    });
    fs::permissions(g.dir.path, fs::perms::owner_all);
    EXPECT_EQ(failure, "");
    std::vector<uint8_t> expected = saved;
    expected[1] = 0x5B;
    EXPECT_EQ(readbytes(g.sav), expected);

    // The folder disappears while the game runs: the close says the save failed.
    tgame lost(0x03, 2);
    fakedriver d(false);
    play(d, lost.rom, 20, [&](int n) {
        if (n == 5) fs::remove_all(lost.dir.path);
    });
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "error");
    EXPECT_NE(d.window.boxes[0].first.find("could not be saved"), std::string::npos)
        << d.window.boxes[0].first;
}

// While the game runs, its RAM reaches the file once it has changed and then stayed still for a
// moment, and every few seconds while it keeps changing: a crash or a power cut loses little.
TEST(BatteryGame, ChangedRamIsSavedWhileTheGameRuns) {
    tgame g(0x03, 2);
    const std::vector<uint8_t> saved = savedram(0x2000);
    writebytes(g.sav, saved);
    fakedriver d(false);
    std::vector<uint8_t> atsecond3, atsecond9;
    // Ten frames a second of host time; from second 4 on the test changes a byte every frame.
    play(
        d, g.rom, 100,
        [&](int n) {
            if (n >= 40) ++cartof(d.loop).ram()[100];
            if (n == 30) atsecond3 = readbytes(g.sav);
            if (n == 99) atsecond9 = readbytes(g.sav);
        },
        0.1L);
    ASSERT_EQ(atsecond3.size(), saved.size());
    EXPECT_EQ(atsecond3[1], 0x5B) << "the game's write, once the RAM stayed still";
    ASSERT_EQ(atsecond9.size(), saved.size());
    EXPECT_NE(atsecond9[100], saved[100]) << "RAM that keeps changing is saved every few seconds";
    EXPECT_TRUE(d.window.boxes.empty());
}

} // namespace
