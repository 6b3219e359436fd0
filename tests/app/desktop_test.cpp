// The desktop program as a process: started on a game, ended by a signal as a logout or a terminal's
// Ctrl-C would end it, it closes as its close button would (writing the battery file and the
// settings file), instead of dying on the spot.
#include "../state/commalocale.h"
#include "batteryfixture.h"
#include "borderfixture.h"
#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readtext(const fs::path& p) {
    const std::vector<uint8_t> bytes = yubtest::readbytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// The program on a ROM with its settings file in the test's folder (never beside the program).
pid_t startdesktop(const fs::path& rom, const fs::path& log, const fs::path& settings,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   const std::vector<std::string>& options = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("YUB_SETTINGS", settings.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        if (std::FILE* f = std::freopen(log.c_str(), "w", stderr)) (void)f;
        std::vector<char*> argv{const_cast<char*>(YUB_DESKTOP)};
        for (const std::string& o : options) argv.push_back(const_cast<char*>(o.c_str()));
        argv.push_back(const_cast<char*>(rom.c_str()));
        argv.push_back(nullptr);
        ::execv(YUB_DESKTOP, argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits until the file appears (the game has loaded), lets the game run a little, then ends the
// program with the signal; true when it ended normally. usage, when given, receives the program's
// resource use (its peak memory).
bool runandstop(pid_t pid, const fs::path& appears, int sig, rusage* usage = nullptr) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(30);
    while (!fs::exists(appears) && clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, sig);
    int status = 0;
    rusage ignored{};
    return ::wait4(pid, &status, 0, usage ? usage : &ignored) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(Desktop, ASignalEndsTheProgramWithTheBatteryFileWritten) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        yubtest::ttempdir dir;
        const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
        const fs::path sav = dir.path / "game.sav";
        const pid_t pid = startdesktop(rom, dir.path / "stderr", dir.path / "yub.ini");
        ASSERT_GT(pid, 0);
        // The game runs once its battery file appears (written a moment after the game's write to
        // its RAM); the signal must then end the program normally, with the file in place.
        EXPECT_TRUE(runandstop(pid, sav, sig));
        const std::vector<uint8_t> ram = yubtest::readbytes(sav);
        ASSERT_EQ(ram.size(), 0x2000u);
        EXPECT_EQ(ram[1], uint8_t(ram[0] + 1)) << "the program's write is not in the file";
    }
}

// Built with AddressSanitizer the programs use several times the memory they need.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// Runs the program on the game (settings in the folder's "yub.ini") until the game has written its
// battery file, ends it with a signal and gives its peak memory in KiB.
long peakmemorykib(const yubtest::ttempdir& dir, const fs::path& rom,
                   const std::vector<std::string>& args = {}) {
    const pid_t pid = startdesktop(rom, dir.path / "stderr", dir.path / "yub.ini", {}, args);
    EXPECT_GT(pid, 0);
    rusage usage{};
    EXPECT_TRUE(runandstop(pid, dir.path / "game.sav", SIGTERM, &usage)) << readtext(dir.path / "stderr");
    EXPECT_TRUE(fs::exists(dir.path / "game.sav")) << "the game did not run";
    return usage.ru_maxrss;
}

// A movie is played as it goes, from a small buffer: a movie file of 1 GiB (sparse here: no
// buttons) once cost the program more than the whole file.
TEST(Desktop, AMovieOfAnyLengthPlaysWithoutCopyingTheFile) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' shadow memory makes peak memory meaningless";
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const fs::path movie = dir.path / "long.dmo";
    std::ofstream(movie).close();
    fs::resize_file(movie, uintmax_t(1) << 30);
    EXPECT_LT(peakmemorykib(dir, rom, {"-demoplay", movie.string()}), 512 * 1024) << "peak memory in KiB";
}

// The largest border picture, 4096 x 4096 (48 MiB of pixels in its file, 64 MiB as the program holds
// them), costs memory near its pixels' size: the window stays within the screen instead of growing
// to the picture at twice its size (once more than 800 MB).
TEST(Desktop, TheLargestBorderPictureCostsNearItsPixels) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' shadow memory makes peak memory meaningless";
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const auto picture = dir.file("border.bmp", yubtest::makebmp(4096, 4096, 24, [](int x, int y) {
                                      return uint32_t(x * 0x10203 + y * 0x30201) & 0xFFFFFF;
                                  }));
    std::ofstream(dir.path / "yub.ini")
        << "Version=151\r\nBorder=3\r\nBackground=" << picture.string() << "\r\n";
    EXPECT_LT(peakmemorykib(dir, rom), 400 * 1024) << "peak memory in KiB";
}

// A first start writes the settings file; the ROM it ran is in the recent list; a second start
// reads the file back and writes it again unchanged, also where the locale writes a decimal comma.
TEST(Desktop, TheSettingsFileOfAFirstStartReadsBackAndWritesAgainByteForByte) {
    yubtest::tcommalocale comma;
    std::vector<std::vector<std::pair<std::string, std::string>>> envs = {{{"LC_ALL", "C.UTF-8"}}};
    if (comma.ready)
        envs.push_back({{"LC_ALL", yubtest::tcommalocale::name}, {"LOCPATH", comma.locpath()}});
    else
        std::fprintf(stderr, "no decimal-comma locale (localedef or the locales package missing): C only\n");
    for (const auto& env : envs) {
        SCOPED_TRACE(env[0].second);
        yubtest::ttempdir dir;
        const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
        const fs::path ini = dir.path / "config" / "yub.ini";
        EXPECT_TRUE(
            runandstop(startdesktop(rom, dir.path / "stderr", ini, env), dir.path / "game.sav", SIGTERM));
        const std::string first = readtext(ini);
        ASSERT_FALSE(first.empty()) << readtext(dir.path / "stderr");
        EXPECT_NE(first.find("\r\nRecent0=" + rom.string() + "\r\nRecent1=\r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("\r\nColorSaturation=0.85\r\n"), std::string::npos);

        fs::remove(dir.path / "game.sav");
        EXPECT_TRUE(
            runandstop(startdesktop(rom, dir.path / "stderr", ini, env), dir.path / "game.sav", SIGTERM));
        EXPECT_EQ(readtext(ini), first);
        EXPECT_EQ(readtext(dir.path / "stderr").find("yub:"), std::string::npos) << "no complaint";
    }
}

// The program run to its end without a display: what it prints on stdout and stderr, and its exit
// status.
struct tresult {
    int status = -1;
    std::string out, err;
};
tresult runwithoutdisplay(const std::vector<std::string>& args) {
    yubtest::ttempdir dir;
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
        ::setenv("YUB_SETTINGS", (dir.path / "yub.ini").c_str(), 1);
        if (std::FILE* f = std::freopen((dir.path / "out").c_str(), "w", stdout)) (void)f;
        if (std::FILE* f = std::freopen((dir.path / "err").c_str(), "w", stderr)) (void)f;
        std::vector<char*> argv{const_cast<char*>(YUB_DESKTOP)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(YUB_DESKTOP, argv.data());
        ::_exit(127);
    }
    tresult r;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = readtext(dir.path / "out");
    r.err = readtext(dir.path / "err");
    return r;
}

// Waits until the file holds the text (the program has said it and shown its box), lets the box
// stand a moment, then sends the signal; true when the program then ended normally, in time.
bool stopwhilesaying(pid_t pid, const fs::path& log, const std::string& text, int sig) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::seconds(30);
    while (readtext(log).find(text) == std::string::npos && clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (readtext(log).find(text) == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ::kill(pid, sig);
    deadline = clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// A box shown at start-up waits for an answer that a logout or a terminal's Ctrl-C never gives:
// the signal closes it and ends the program, which neither stays on invisibly nor needs a kill.
TEST(Desktop, ASignalEndsTheProgramWhileAStartUpBoxWaits) {
    struct tcase {
        const char* name;
        bool unreadablesettings;
        bool missingrom;
        const char* said;
    };
    const tcase cases[] = {
        {"unreadable settings", true, false, "the settings are the defaults"},
        {"a ROM that is not there", false, true, "cannot read ROM"},
    };
    for (const tcase& c : cases) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + ", " + strsignal(sig));
            yubtest::ttempdir dir;
            const fs::path rom =
                c.missingrom ? dir.path / "gone.gb" : dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
            // A folder where the settings file should be cannot be read as one.
            const fs::path ini = dir.path / "yub.ini";
            if (c.unreadablesettings) fs::create_directory(ini);
            const pid_t pid = startdesktop(rom, dir.path / "stderr", ini);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(stopwhilesaying(pid, dir.path / "stderr", c.said, sig))
                << readtext(dir.path / "stderr");
            if (!c.unreadablesettings) {
                EXPECT_TRUE(fs::is_regular_file(ini)) << "the settings were not saved";
            }
        }
    }
}

// A settings file that holds no settings is kept aside, not silently replaced; values far out of
// range are named and not written back.
TEST(Desktop, ABrokenSettingsFileIsKeptAndItsBadValuesNamed) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const fs::path ini = dir.path / "yub.ini";
    std::vector<uint8_t> binary(1 << 20);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * 13 + (i >> 11));
    yubtest::writebytes(ini, binary);
    // The warning box waits for an answer; the program ends (writing its settings) on a signal.
    ASSERT_TRUE(stopwhilesaying(startdesktop(rom, dir.path / "stderr", ini), dir.path / "stderr",
                                "is not a settings file; it was kept as", SIGTERM));
    EXPECT_EQ(yubtest::readbytes(dir.path / "yub.ini.bak"), binary);
    EXPECT_NE(readtext(ini).find("\r\nVolume=90\r\n"), std::string::npos) << "the defaults were not written";

    const std::string text = readtext(ini);
    std::string bad = text;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"Speed", "1e308"},
                                     {"SoundBufSize", "-1"},
                                     {"Doubler", "999"}}) {
        const size_t at = bad.find("\r\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = bad.find("\r\n", at + 2);
        bad.replace(at, end - at, "\r\n" + key + "=" + value);
    }
    yubtest::writebytes(ini, std::vector<uint8_t>(bad.begin(), bad.end()));
    ASSERT_TRUE(stopwhilesaying(startdesktop(rom, dir.path / "stderr", ini), dir.path / "stderr",
                                "Doubler: no filter", SIGTERM));
    const std::string said = readtext(dir.path / "stderr");
    for (const char* key : {"Speed: \"1e308\"", "SoundBufSize: \"-1\"", "Doubler: no filter"})
        EXPECT_NE(said.find(key), std::string::npos) << key << " not named in: " << said;
    const std::string written = readtext(ini);
    for (const char* line : {"\r\nSpeed=1\r\n", "\r\nSoundBufSize=57\r\n", "\r\nDoubler=off\r\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;
}

// What a terminal user asks before any window: help with the keys, the version, and a ROM that is
// not there, each answered without a display.
TEST(Desktop, AnswersOnTheTerminalWithoutADisplay) {
    const tresult help = runwithoutdisplay({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: yub"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("F2, F4       save, load state"), std::string::npos) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;

    const tresult version = runwithoutdisplay({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("yub ", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');

    const tresult missing = runwithoutdisplay({"/nonexistent/game.gb"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "yub: cannot read ROM /nonexistent/game.gb: no such file\n");

    const tresult unknown = runwithoutdisplay({"--frobnicate"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err.rfind("yub: unknown option --frobnicate\n", 0), 0u) << unknown.err;
}

} // namespace
