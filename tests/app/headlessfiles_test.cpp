// yub-headless against the files a crash, a full disk or a user leaves behind: battery files grown
// huge, temporary files of killed runs, a write in place cut short, a disk that takes no more bytes.
#include "batteryfixture.h"
#include "cart/batteryjournal.h"
#include "cart/savefile.h"
#include "tempdir.h"
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct trun {
    int status = -1;
    std::string err;
};

struct tenv {
    fs::path statehome;        // XDG_STATE_HOME: where battery journals live
    rlim_t filelimit = 0;      // a file size limit (RLIMIT_FSIZE), as a disk that is full
    bool unprivileged = false; // as a user that root's rights do not cover
};

std::string readtext(const fs::path& p) {
    const std::vector<uint8_t> b = yubtest::readbytes(p);
    return std::string(b.begin(), b.end());
}

trun runheadless(const yubtest::ttempdir& dir, const std::vector<std::string>& args, const tenv& env) {
    const fs::path err = dir.path / "stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!env.statehome.empty()) ::setenv("XDG_STATE_HOME", env.statehome.c_str(), 1);
        if (std::FILE* f = std::freopen(err.c_str(), "w", stderr)) (void)f;
        if (std::FILE* f = std::freopen("/dev/null", "w", stdout)) (void)f;
        if (env.filelimit) {
            // Without this the limit kills the program instead of failing its write.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{env.filelimit, env.filelimit};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        if (env.unprivileged && ::geteuid() == 0 &&
            (::setgid(yubtest::unprivilegeduser) != 0 || ::setuid(yubtest::unprivilegeduser) != 0))
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(YUB_HEADLESS)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(YUB_HEADLESS, argv.data());
        ::_exit(127);
    }
    trun r;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.err = readtext(err);
    return r;
}

// The RAM the battery ROM leaves: the file's bytes, with byte 1 its copy of byte 0 plus one.
std::vector<uint8_t> afterrun(std::vector<uint8_t> loaded) {
    loaded[1] = uint8_t(loaded[0] + 1);
    return loaded;
}

// A process id that no process has now: a child that has ended.
pid_t endedprocess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// A battery file of 100 GiB (sparse: a bad copy, a file system fault) is read, compared and backed
// up only as far as a cartridge reads one, and is then replaced by the game's RAM.
TEST(HeadlessFiles, AHugeBatteryFileIsBackedUpOnlyAsFarAsAGameReadsIt) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const std::vector<uint8_t> head = yubtest::bytepattern(0x2000, 21);
    const fs::path sav = dir.file("game.sav", head);
    std::error_code ec;
    fs::resize_file(sav, uintmax_t(100) << 30, ec);
    if (ec) GTEST_SKIP() << "the temporary folder takes no sparse file of 100 GiB: " << ec.message();
    const trun r = runheadless(dir, {rom.string(), "--frames", "3", "--battery"}, {dir.path / "state"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(yubtest::readbytes(sav), afterrun(head));
    const fs::path bak = dir.path / "game.sav.bak";
    ASSERT_TRUE(fs::exists(bak));
    EXPECT_EQ(fs::file_size(bak), yub::maxbatteryfile);
    const std::vector<uint8_t> kept = yubtest::readbytes(bak);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), kept.begin())) << "the backup is not the old file";
}

// Temporary files of runs that were killed while writing are removed by the next run that touches
// the file; those of a running process, of other files and of other names stay.
TEST(HeadlessFiles, TemporaryFilesOfKilledRunsAreRemoved) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    dir.file("game.sav", std::vector<uint8_t>(0x2000, 0x11));
    const std::string dead = std::to_string(endedprocess()), live = std::to_string(::getpid());
    const std::vector<uint8_t> junk(100, 0xEE);
    const fs::path stale = dir.file("game.sav.tmp" + dead + "-0", junk),
                   stale2 = dir.file("game.sav.tmp" + dead + "-17", junk),
                   running = dir.file("game.sav.tmp" + live + "-3", junk),
                   other = dir.file("other.sav.tmp" + dead + "-0", junk),
                   notours = dir.file("game.sav.tmpfile", junk);
    const trun r = runheadless(dir, {rom.string(), "--frames", "3", "--battery"}, {dir.path / "state"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale2));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(notours));
}

// A battery file in a folder that takes no new file is written in place. A crash in the middle
// leaves old and new bytes mixed; the journal kept before the write lets the next run finish it.
TEST(HeadlessFiles, AWriteInPlaceCutShortIsFinishedFromItsJournal) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const fs::path state = dir.path / "state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::vector<uint8_t> old = yubtest::bytepattern(0x2000, 31),
                               next = yubtest::bytepattern(0x2000, 32);
    std::vector<uint8_t> mixed = next;
    std::copy(old.begin() + 0x1000, old.end(), mixed.begin() + 0x1000);
    const fs::path sav = dir.file("game.sav", mixed);
    ASSERT_EQ(yub::writebatteryjournal(sav, next.data(), next.size()), 0);
    ::unsetenv("XDG_STATE_HOME");
    const fs::path journal = state / "yub" / yub::batteryjournalfile(sav).filename();
    ASSERT_TRUE(fs::exists(journal));

    const fs::path dump = dir.path / "dump.sav";
    const trun r =
        runheadless(dir, {rom.string(), "--frames", "3", "--battery", "--dump-sram", dump.string()}, {state});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(yubtest::readbytes(dump), afterrun(next)) << "the game did not see the finished write";
    EXPECT_EQ(yubtest::readbytes(sav), afterrun(next));
    EXPECT_FALSE(fs::exists(journal)) << "the journal stays after its write was finished";
}

// The same folder written for real by a user who may not make files in it: the file is saved in
// place, the journal is gone afterwards, and the file as found is kept in the journal folder.
TEST(HeadlessFiles, AFolderThatTakesNoNewFileIsSavedInPlaceWithItsBackupElsewhere) {
    yubtest::ttempdir dir;
    const fs::path folder = dir.path / "roms", state = dir.path / "state";
    fs::create_directories(folder);
    fs::create_directories(state);
    const fs::path rom = folder / "game.gb";
    yubtest::writebytes(rom, yubtest::batteryrom(0x03, 0x02));
    const std::vector<uint8_t> found = yubtest::bytepattern(0x2000, 41);
    const fs::path sav = folder / "game.sav";
    yubtest::writebytes(sav, found);
    yubtest::givetouser(dir.path);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    tenv env{state};
    env.unprivileged = true;
    const trun r = runheadless(dir, {rom.string(), "--frames", "3", "--battery"}, env);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(yubtest::readbytes(sav), afterrun(found));
    EXPECT_FALSE(fs::exists(folder / "game.sav.bak"));
    EXPECT_EQ(yubtest::readbytes(state / "yub" / "game.sav.bak"), found);
    size_t journals = 0;
    for (const auto& e : fs::directory_iterator(state / "yub"))
        journals += e.path().extension() == ".journal";
    EXPECT_EQ(journals, 0u);
}

// A disk that takes no more bytes: the save names the reason the system gave.
TEST(HeadlessFiles, ASaveStateOnAFullDiskSaysWhy) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const fs::path state = dir.path / "game.sn1";
    tenv env;
    env.filelimit = 4096;
    const trun r = runheadless(dir, {rom.string(), "--frames", "3", "--save-state", state.string()}, env);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("Unable to save state to \"" + state.string() + "\": File too large."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("writeable dir"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(state));
}

} // namespace
