// Battery files: where they go, what they hold, how short or long files are read, and that a write
// that fails halfway leaves the old file as it was. Real files in a temporary folder.
#include "batteryfixture.h"
#include "cart/mbc3timer.h"
#include "cart/savefile.h"
#include "cartfixture.h"
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace carttest;
namespace fs = std::filesystem;

namespace {

using yubtest::bytepattern;
using yubtest::readbytes;
using yubtest::writebytes;

class fakeclock : public yub::tclocksource {
  public:
    int64_t now = 1'700'000'000;
    int64_t unixseconds() const override { return now; }
    double localdays() const override { return double(now) / 86400.0 + 25569.0; }
};

// A cartridge with its battery file set up but not yet loaded, so a test can prepare the file or
// the settings before it calls loadsav. The base path has no extension; the cartridge adds .sav.
// The settings are passed by pointer and have to outlive this object.
struct tbattery : tinstalled {
    tbattery(uint8_t type, uint8_t ramcode, const fs::path& base, const yub::tcartsettings* s = nullptr,
             const yub::tclocksource* clock = nullptr)
        : tinstalled(makerom(type, 2, ramcode), s) {
        // The cast gives null for a cartridge without this timer, and such a one gets no clock.
        if (auto* t = dynamic_cast<yub::tcartmbc3timer*>(cart.get())) t->setclocksource(clock);
        cart->setsavename(base);
    }
    std::vector<uint8_t> ramcontents() const { return {cart->ram(), cart->ram() + cart->ramsize}; }
};

TEST(batteryname, paths) {
    // Only the last extension goes, so my.game.gbc keeps its first dot, and a dot in a folder name
    // is not taken for one. A save folder replaces the ROM's own folder. Relative paths, of the
    // ROM or of the save folder, start from the third argument, here /prog.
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
    // An empty setting means that no save folder was chosen, which is no reason to warn.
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
    const std::vector<uint8_t> data = bytepattern(0x8000, 3);
    {
        tbattery b(0x03, 3, base);
        // A missing file in a folder that can be written to is the normal first start, not an
        // error.
        EXPECT_EQ(b.cart->loadsav(), 0);
        EXPECT_FALSE(fs::exists(d.path / "game.sav")) << "no empty file at load: a crash would leave it";
        std::copy(data.begin(), data.end(), b.cart->ram());
        b.cart->savesav();
    }
    EXPECT_EQ(readbytes(d.path / "game.sav"), data);
    tbattery again(0x03, 3, base);
    EXPECT_EQ(again.cart->loadsav(), 0);
    EXPECT_EQ(again.ramcontents(), data);
    EXPECT_TRUE(again.cart->ramloaded);
    EXPECT_EQ(again.cart->loadedramlen, 0x8000u);
    // This also shows that the first save made no backup, as there was no older file to keep.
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
    const std::vector<uint8_t> data = bytepattern(2048, 9);
    writebytes(d.path / "game.sav", data);
    // The RAM has 8 KiB and the file 2048 bytes, so offsets 2048 to 8191 get the fill value, read
    // as hexadecimal from the setting. The loaded length reports what came from the file, not the
    // size of the RAM.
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
    std::vector<uint8_t> data = bytepattern(0x8000 + 48, 1);
    writebytes(d.path / "game.sav", data);
    tbattery b(0x03, 3, d.path / "game");
    b.cart->loadsav();
    EXPECT_TRUE(std::equal(b.cart->ram(), b.cart->ram() + 0x8000, data.begin()));
    EXPECT_EQ(b.cart->loadedramlen, 0x8000u);
}

TEST(battery, bigramsavesonlybanksinuse) {
    // The length goes by the highest bank, rounded up to 8, 32 or 128 KiB. Bank 1 would need only
    // 16 KiB but gives 32, and bank 4 would need 40 KiB but gives 128.
    struct {
        int bank;
        size_t length;
    } cases[] = {{0, 0x2000}, {1, 0x8000}, {3, 0x8000}, {4, 0x20000}, {15, 0x20000}};
    for (const auto& c : cases) {
        ttempdir d;
        tbattery b(0x1B, 4, d.path / "game"); // MBC5, 128 KiB
        b.cart->loadsav();
        b.write(0x4000, uint8_t(c.bank));
        // Going back to bank 0 before the save shows that the highest bank selected so far counts,
        // not the one selected at the end.
        b.write(0x4000, 0);
        b.cart->savesav();
        EXPECT_EQ(fs::file_size(d.path / "game.sav"), c.length) << "highest bank " << c.bank;
        // Reading it back remembers how far the RAM was in use.
        tbattery again(0x1B, 4, d.path / "game");
        // This cartridge selects no bank, so only the length of the file can tell it how much to
        // save. If it forgot that, the second save would cut the file down to 8 KiB and lose the
        // upper banks.
        again.cart->loadsav();
        again.cart->savesav();
        EXPECT_EQ(fs::file_size(d.path / "game.sav"), c.length);
    }
}

TEST(battery, unopenablefiles) {
    ttempdir d;
    tbattery nofolder(0x03, 2, d.path / "absent" / "game");
    // A missing folder gives 2, while 1 below stands for a file that cannot be written.
    EXPECT_EQ(nofolder.cart->loadsav(), 2);
    // No file yet, in a folder that takes no new one: it could never be saved.
    fs::create_directory(d.path / "shared");
    yubtest::givetouser(d.path);
    fs::permissions(d.path / "shared", fs::perms::owner_read | fs::perms::owner_exec);
    // Root is not held back by permission bits, so the check has to run as an ordinary user, who
    // must own the folder first. The outcome comes back as text, with an empty string for success.
    EXPECT_EQ(yubtest::asuser([&]() -> std::string {
                  tbattery b(0x03, 2, d.path / "shared" / "game");
                  const int r = b.cart->loadsav();
                  return r == 1 ? "" : "loadsav gave " + std::to_string(r);
              }),
              "");
    fs::permissions(d.path / "shared", fs::perms::owner_all);
    // A folder in the place of the file can be opened for reading but gives no data, and this
    // holds for root too. The RAM then starts with the fill value, and the save has to refuse and
    // leave the folder alone.
    fs::create_directory(d.path / "game.sav");
    yub::tcartsettings s;
    s.UninitedWRAM = 1;
    s.WRAMinitvalue = "C3";
    tbattery folder(0x03, 2, d.path / "game", &s);
    EXPECT_EQ(folder.cart->loadsav(), 1) << "opens for reading only";
    EXPECT_EQ(folder.cart->ram()[100], 0xC3);
    EXPECT_NE(folder.cart->savesav().find("could not be read"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(d.path / "game.sav"));
}

// A battery file the player cannot read is not the cartridge's to overwrite: the run starts with
// blank RAM, and at the end the file stays as it was and the save says why.
TEST(battery, unreadablefileisneverwrittenover) {
    ttempdir d;
    const std::vector<uint8_t> old = bytepattern(0x2000, 4);
    writebytes(d.path / "game.sav", old);
    fs::permissions(d.path / "game.sav", fs::perms::none);
    yubtest::givetouser(d.path);
    const std::string failure = yubtest::asuser([&]() -> std::string {
        tbattery b(0x03, 2, d.path / "game");
        b.cart->loadsav();
        if (!b.cart->batteryunreadable) return "not noticed as unreadable";
        // The RAM now differs from the file, so there is something to save and the refusal cannot
        // be mistaken for a save skipped because nothing changed.
        std::fill(b.cart->ram(), b.cart->ram() + 0x2000, 0x11);
        const std::string error = b.cart->savesav();
        return error.find("could not be read when the game was loaded") != std::string::npos
                   ? ""
                   : "save said: " + error;
    });
    EXPECT_EQ(failure, "");
    // The file had no permissions left, so the test needs the read bit back before it can compare
    // the contents.
    fs::permissions(d.path / "game.sav", fs::perms::owner_read);
    EXPECT_EQ(readbytes(d.path / "game.sav"), old);
}

// A file the user made read-only is read, also by root, and the load says it cannot be written.
TEST(battery, readonlyfileloadsforreadingonly) {
    ttempdir d;
    const std::vector<uint8_t> old = bytepattern(0x2000, 5);
    writebytes(d.path / "game.sav", old);
    fs::permissions(d.path / "game.sav", fs::perms::owner_read | fs::perms::group_read);
    tbattery b(0x03, 2, d.path / "game");
    EXPECT_EQ(b.cart->loadsav(), 1);
    EXPECT_EQ(b.ramcontents(), old);
    // One changed byte is needed, as a save of the same bytes would leave the file alone without
    // an error.
    b.cart->ram()[0] ^= 0xFF;
    EXPECT_NE(b.cart->savesav().find("read-only"), std::string::npos);
    EXPECT_EQ(readbytes(d.path / "game.sav"), old);
}

// Tells a replaced file from one that was left alone or overwritten in place. A new file renamed
// over the old one has another inode, because both exist at the same moment. A result of 0 means
// that the file could not be examined.
ino_t inodeof(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(batterywrite, leavesafilethatalreadyholdsthebytes) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    const std::vector<uint8_t> data = bytepattern(0x2000, 6);
    writebytes(p, data);
    const ino_t before = inodeof(p);
    EXPECT_EQ(yub::writebatteryfile(p, data.data(), data.size()), "");
    EXPECT_EQ(inodeof(p), before) << "rewritten although nothing changed";
    EXPECT_FALSE(fs::exists(d.path / "game.sav.bak"));
}

// The first replacement in a run keeps the file as the run found it; later ones leave that backup.
TEST(batterywrite, keepsthefileasfoundonceasbackup) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    // Three different contents, so the backup shows which save made it. If the second save made
    // one too, it would hold the contents of the first save and the file as found would be lost.
    const std::vector<uint8_t> found = bytepattern(0x2000, 7), first = bytepattern(0x2000, 8),
                               second = bytepattern(0x2000, 9);
    writebytes(p, found);
    EXPECT_EQ(yub::writebatteryfile(p, first.data(), first.size()), "");
    EXPECT_EQ(readbytes(p), first);
    EXPECT_EQ(readbytes(d.path / "game.sav.bak"), found);
    EXPECT_EQ(yub::writebatteryfile(p, second.data(), second.size()), "");
    EXPECT_EQ(readbytes(p), second);
    EXPECT_EQ(readbytes(d.path / "game.sav.bak"), found);

    const fs::path fresh = d.path / "new.sav";
    EXPECT_EQ(yub::writebatteryfile(fresh, first.data(), first.size()), "");
    EXPECT_EQ(readbytes(fresh), first);
    EXPECT_FALSE(fs::exists(d.path / "new.sav.bak")) << "nothing to back up";
}

// A backup that could not be made (the disk was full) is made by the next save of the run, so the
// file as found is not replaced later without one.
TEST(batterywrite, afailedbackupistriedagainatthenextsave) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    ::setenv("XDG_STATE_HOME", (d.path / "state").c_str(), 1);
    const std::vector<uint8_t> found = bytepattern(0x2000, 51), first = bytepattern(0x2000, 52),
                               second = bytepattern(0x2000, 53);
    writebytes(p, found);
    // A file size limit stands in for the full disk: writes fail instead of killing the process.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write itself fails with the error whose text is checked below.
    const auto oldhandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit full = saved;
    // 100 bytes are far below the 8192 to be written, so neither a backup nor a new file can be
    // completed. Only the soft limit is lowered, which leaves the process free to raise it again.
    full.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    // The limit applies to the whole process, so it and the signal handler are put back right
    // after this call, before a check can end the test early.
    const std::string error = yub::writebatteryfile(p, first.data(), first.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldhandler);
    EXPECT_EQ(error, "The battery file \"" + p.string() + "\" could not be saved: File too large.");
    EXPECT_EQ(readbytes(p), found);
    EXPECT_FALSE(fs::exists(d.path / "game.sav.bak"));

    // The file still holds the contents it was found with, so a backup made now is the right one.
    // If the failed attempt had counted as done, this save would replace the file without one.
    EXPECT_EQ(yub::writebatteryfile(p, second.data(), second.size()), "");
    EXPECT_EQ(readbytes(p), second);
    EXPECT_EQ(readbytes(d.path / "game.sav.bak"), found);
    ::unsetenv("XDG_STATE_HOME");
}

TEST(batterywrite, neverreplacesareadonlyfile) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    const std::vector<uint8_t> old = bytepattern(0x2000, 10), next = bytepattern(0x2000, 11);
    writebytes(p, old);
    fs::permissions(p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Renaming over a file needs write permission on the folder, not on the file, so the system
    // would not stop a replacement here. The writer has to look at the file's own permissions, and
    // an unchanged inode shows that it did.
    const ino_t before = inodeof(p);
    const std::string error = yub::writebatteryfile(p, next.data(), next.size());
    EXPECT_EQ(error, "The battery file \"" + p.string() + "\" could not be saved: the file is read-only.");
    EXPECT_EQ(readbytes(p), old);
    EXPECT_EQ(inodeof(p), before);
    EXPECT_EQ(fs::status(p).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(d.path)) ++files, (void)e;
    EXPECT_EQ(files, 1u) << "no backup, no temporary file";
}

TEST(batterywrite, keepstheowner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    const std::vector<uint8_t> old = bytepattern(0x2000, 12), next = bytepattern(0x2000, 13);
    writebytes(p, old);
    // A file newly made by root belongs to root, so replacing the old one without passing on its
    // owner and group would take the save away from the user.
    ASSERT_EQ(::chown(p.c_str(), yubtest::unprivilegeduser, yubtest::unprivilegeduser), 0);
    EXPECT_EQ(yub::writebatteryfile(p, next.data(), next.size()), "");
    EXPECT_EQ(readbytes(p), next);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, yubtest::unprivilegeduser);
    EXPECT_EQ(st.st_gid, yubtest::unprivilegeduser);
}

// A battery file in a folder the user may not write to (a shared ROM folder, a read-only copy):
// no temporary file can be made there, so the file is overwritten where it is; a file that is not
// there yet cannot be saved, and the save says so.
TEST(batterywrite, writesinplacewherethefoldertakesnonewfile) {
    ttempdir d;
    const fs::path folder = d.path / "roms", p = folder / "game.sav";
    fs::create_directory(folder);
    const std::vector<uint8_t> old = bytepattern(0x2000, 14), next = bytepattern(0x2000, 15);
    writebytes(p, old);
    yubtest::givetouser(d.path);
    // Read and search permission only: the user can reach the existing file and write into it but
    // cannot add a name to the folder. This rules out a temporary file, a backup and the new file
    // tried second.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string failure = yubtest::asuser([&]() -> std::string {
        const std::string error = yub::writebatteryfile(p, next.data(), next.size());
        if (!error.empty()) return "in place: " + error;
        const std::string missing = yub::writebatteryfile(folder / "other.sav", next.data(), next.size());
        if (missing.find("could not be saved: Permission denied") == std::string::npos)
            return "a new file in the folder: " + missing;
        return {};
    });
    // Removing a file needs write permission on the folder it is in, so this has to come back
    // before the temporary folder can be emptied.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(readbytes(p), next);
    EXPECT_FALSE(fs::exists(folder / "other.sav"));
}

TEST(atomicwrite, failedwriteleavesoldfile) {
    ttempdir d;
    const fs::path p = d.path / "game.sav";
    const std::vector<uint8_t> old = bytepattern(0x2000, 1), next = bytepattern(0x2000, 2);
    writebytes(p, old);
    // The plain write error has to come first. The simulated crash leaves its temporary file
    // behind, and in the other order that file would be counted in the second pass as well.
    for (bool crash : {false, true}) {
        // The fault comes at 0x1000, halfway through the 0x2000 bytes. A writer that worked
        // directly in the old file would have mixed the two contents by then.
        yub::twritefault fault{0x1000, crash};
        EXPECT_FALSE(yub::writefileatomic(p, next.data(), next.size(), &fault));
        EXPECT_EQ(readbytes(p), old) << (crash ? "crash" : "write error");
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
    EXPECT_EQ(readbytes(p), next);
}

TEST(atomicwrite, keepspermissionsandfollowslinks) {
    ttempdir d;
    const fs::path real = d.path / "real.sav", link = d.path / "link.sav";
    writebytes(real, {1, 2, 3});
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    // Renaming onto the link itself would put a plain file in its place and leave the real file
    // with the old contents. The link has to be resolved first, so that the temporary file
    // replaces its target.
    fs::create_symlink(real, link);
    const uint8_t data[] = {4, 5};
    ASSERT_TRUE(yub::writefileatomic(link, data, sizeof data));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readbytes(real), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(uninitialisedram, fills) {
    yub::tcartsettings s;
    // The cartridge keeps the pointer and reads the settings again at each fill, so the changes to
    // s below take effect without a new cartridge.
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

    // Setting 0 selects the striped pattern. The RAM is first filled with 0x77 so that bytes the
    // fill does not touch can be recognised.
    s.UninitedWRAM = 0;
    std::fill(cart->ram(), cart->ram() + 0x8000, 0x77);
    cart->filluninitram(2); // 0x7FFE bytes: whole words only, the last two bytes keep their contents
    EXPECT_EQ(cart->ram()[0], 0x77);
    EXPECT_EQ(cart->ram()[0x7FFE], 0x77);
    EXPECT_EQ(cart->ram()[0x7FFF], 0x77);
    size_t flipped = 0;
    for (uint32_t i = 0; i < 0x7FFC / 4; ++i) {
        // Words are counted from the start offset, so word 0 covers bytes 2 to 5, lowest byte
        // first. 0x7FFC / 4 gives the 8191 whole words that fit.
        const uint8_t* p = cart->ram() + 2 + 4 * i;
        const uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        // Bits 1 and 6 of the word number decide. Words 0 and 1 are all ones, 2 and 3 zero, 4 and
        // 5 ones again, and from word 64 on the order is reversed for the next 64 words. The bits
        // that differ from this are the random flips.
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
    // Setting 2 gives random bytes. 32768 bytes over 256 values make about 128 of each, so 400
    // leaves wide room for chance, while a constant fill would count 32768 for one value.
    EXPECT_LT(*std::max_element(std::begin(distinct), std::end(distinct)), 400u);
}

} // namespace
