// Loading and closing ROMs through the driver, with the message boxes the user sees.
#include "driver/cmdline.h"
#include "driver/movie.h"
#include "driverfixture.h"
#include "link/gblinksocket.h"
#include "tempdir.h"
#include "testdata.h"
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace yub;
using namespace yubtest;
namespace fs = std::filesystem;

namespace {

TEST(LoadRom, MissingFileShowsTheFailure) {
    fakedriver d(false);
    EXPECT_FALSE(d.loop.loadrom("/nonexistent/game.gb", true));
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "loading rom failed");
    EXPECT_FALSE(d.window.boxes[0].first.empty());
    EXPECT_TRUE(d.loop.rompath().empty());
    d.window.boxes.clear();
    EXPECT_FALSE(d.loop.loadrom("/nonexistent/game.gb", true, true));
    EXPECT_TRUE(d.window.boxes.empty());
}

// The desktop's soft patches: the one beside a ROM with its name applies whenever that ROM loads;
// one named on the command line ("-patch") applies to its ROM and names the game's battery and
// state files; one that cannot be applied fails the load with the reason.
TEST(LoadRom, SoftPatchesApplyAsTheRomLoads) {
    ttempdir dir;
    std::vector<uint8_t> image(0x8000, 0);
    image[0x100] = 0x18, image[0x101] = 0xFE; // JR $
    const fs::path rom = dir.file("game.gb", image);
    auto ips = [](uint8_t value) {
        return std::vector<uint8_t>{'P',  'A',  'T',  'C',   'H', 0x00, 0x20,
                                    0x00, 0x00, 0x01, value, 'E', 'O',  'F'};
    };
    fakedriver d(false);
    d.loop.settings.cart.LoadRomWarnings = d.loop.settings.cart.LoadRomErrors = false;
    dir.file("game.ips", ips(0x42));
    ASSERT_TRUE(d.loop.loadrom(rom.string(), true));
    EXPECT_EQ(d.loop.machine().debugread(0x2000), 0x42);
    EXPECT_EQ(fs::path(d.loop.savebasepath()).filename(), "game");
    const fs::path hack = dir.file("hack.ips", ips(0x55));
    d.loop.patchedrom = rom.string();
    d.loop.patchfile = hack.string();
    ASSERT_TRUE(d.loop.loadrom(rom.string(), true));
    EXPECT_EQ(d.loop.machine().debugread(0x2000), 0x55);
    EXPECT_EQ(fs::path(d.loop.savebasepath()).filename(), "hack") << "the patched game's own files";
    d.loop.patchfile.clear();
    dir.file("game.ips", {'P', 'A', 'T', 'C', 'H', 0x00});
    EXPECT_FALSE(d.loop.loadrom(rom.string(), true));
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_NE(d.window.boxes[0].first.find("The patch game.ips cannot be applied"), std::string::npos)
        << d.window.boxes[0].first;
}

// A program from memory in place of a ROM file: it runs with no box for its header (this one has
// no logo), no file name and so no states; an idle ROM loaded afterwards ends it, and so does
// closing. Bytes that are no cartridge leave everything as it was.
TEST(RunDemo, RunsFromMemoryWithoutAFileUntilAROMIsLoaded) {
    fakedriver d;
    const std::string idle = d.loop.rompath();
    ttempdir dir;
    d.loop.settings.cart.LoadRomWarnings = d.loop.settings.cart.LoadRomErrors = true;
    const std::vector<uint8_t> tooshort(0x100, 0);
    EXPECT_FALSE(d.loop.rundemo(tooshort));
    EXPECT_EQ(d.loop.rompath(), idle);
    EXPECT_FALSE(d.loop.demorunning());

    std::vector<uint8_t> image(0x8000, 0);
    image[0x100] = 0x3C, image[0x101] = 0x18, image[0x102] = 0xFD; // INC A; JR -3
    ASSERT_TRUE(d.loop.rundemo(image));
    EXPECT_TRUE(d.window.boxes.empty());
    EXPECT_TRUE(d.loop.demorunning() && d.loop.programloaded());
    EXPECT_TRUE(d.loop.rompath().empty());
    EXPECT_EQ(d.window.lastcaption, "yub - demo");
    EXPECT_TRUE(d.loop.slotfile(1).empty()) << "no file to keep states beside";
    d.runon(1);
    const uint8_t counted = d.loop.machine().cpu.A;
    d.runon(1);
    EXPECT_NE(d.loop.machine().cpu.A, counted) << "the program from memory runs";

    d.loop.settings.cart.LoadRomWarnings = d.loop.settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(d.loop.loadrom(dir.file("count.gb", image).string(), true));
    EXPECT_FALSE(d.loop.demorunning());
    EXPECT_NE(d.window.lastcaption, "yub - demo");
    ASSERT_TRUE(d.loop.rundemo(image));
    d.loop.closerom();
    EXPECT_FALSE(d.loop.programloaded());
    EXPECT_EQ(d.window.lastcaption, "yub");
}

TEST(LoadRom, WarningsCanBeDeclined) {
    // A ROM with an empty header: no logo, wrong checksums.
    const fs::path rom = fs::temp_directory_path() / ("yub-driver-" + std::to_string(::getpid()) + ".gb");
    std::vector<char> image(0x8000, 0);
    std::ofstream(rom, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    const struct {
        bool warnings, errors;
        int answer;
        bool box, loaded;
    } cases[] = {
        {true, true, id_cancel, true, false},
        {true, false, id_ok, true, true},
        {false, true, id_ok, true, true}, // "would not work on a real gameboy" is an error
        {false, false, id_cancel, false, true},
    };
    for (const auto& k : cases) {
        fakedriver d(false);
        d.loop.settings.cart.LoadRomWarnings = k.warnings;
        d.loop.settings.cart.LoadRomErrors = k.errors;
        d.window.boxanswer = k.answer;
        EXPECT_EQ(d.loop.loadrom(rom.string(), true), k.loaded);
        EXPECT_EQ(!d.window.boxes.empty(), k.box);
        if (k.box) {
            EXPECT_EQ(d.window.boxes[0].second, "loading rom succeeded with warnings");
        }
        EXPECT_EQ(d.loop.rompath().empty(), !k.loaded);
    }
    fs::remove(rom);
}

TEST(LoadRom, TakesTheSymbolFileBesideTheRomAndDropsBreakpointsOfAnotherRom) {
    const fs::path dir = fs::temp_directory_path() / ("yub-sym-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<char> image(0x8000, 0);
    for (const char* name : {"one.gb", "two.gb"})
        std::ofstream(dir / name, std::ios::binary).write(image.data(), std::streamsize(image.size()));
    std::ofstream(dir / "one.sym") << "00:0150 Start\n";
    fakedriver d(false);
    d.loop.settings.cart.LoadRomWarnings = d.loop.settings.cart.LoadRomErrors = false;
    ASSERT_TRUE(d.loop.loadrom((dir / "one.gb").string(), true));
    EXPECT_EQ(d.loop.debugger().symbols.symbolat(0, 0x0150), "Start");
    yub::tbreakpoint bp;
    bp.address = 0x0150;
    d.loop.debugger().addbreakpoint(bp);
    ASSERT_TRUE(d.loop.loadrom((dir / "one.gb").string(), true));
    EXPECT_EQ(d.loop.debugger().breakpoints().size(), 1u) << "the same ROM again keeps them";
    std::ofstream(dir / "one.sym") << "00:0150 Begin\n";
    EXPECT_TRUE(d.loop.reloadsymbols());
    EXPECT_EQ(d.loop.debugger().symbols.symbolat(0, 0x0150), "Begin");
    ASSERT_TRUE(d.loop.loadrom((dir / "two.gb").string(), true));
    EXPECT_TRUE(d.loop.debugger().breakpoints().empty());
    EXPECT_FALSE(d.loop.debugger().symbols.loaded());
    // The options' exception checks reach the debugger when applied.
    EXPECT_FALSE(d.loop.debugger().debugmode());
    d.loop.settings.DebugEcho = true;
    d.loop.applysettings(false);
    EXPECT_TRUE(d.loop.debugger().settings.DebugEcho);
    EXPECT_TRUE(d.loop.debugger().debugmode());
    fs::remove_all(dir);
}

TEST(LoadRom, RunsAndClosesWithTheTitleInTheCaption) {
    const fs::path rom = testromsdir() / "roms/dmg-acid2/dmg-acid2.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not found: " << rom << " (set YUB_TESTROMS)";
    fakedriver d(false);
    d.loop.settings.cart.SaveRamDir = fs::temp_directory_path().string();
    ASSERT_TRUE(d.loop.loadrom(rom.string(), true));
    EXPECT_TRUE(d.window.boxes.empty());
    EXPECT_EQ(d.window.lastcaption, "yub - DMG-ACID2");
    EXPECT_EQ(d.loop.savebasepath(), (fs::temp_directory_path() / "dmg-acid2").string());
    d.loop.settings.FrameRate = true;
    d.run(200, 0.002L);
    EXPECT_EQ(d.loop.drawnframes, 200);
    EXPECT_EQ(d.window.lastcaption, "yub"); // the ROM is closed when the run ends
    EXPECT_TRUE(d.loop.rompath().empty());
}

TEST(LoadRom, LoopRunsWithoutARom) {
    fakedriver d(false);
    d.run(60, 0.002L);
    EXPECT_EQ(d.loop.totalframes, 60);
    EXPECT_GT(d.clock.sleeps, 0); // keeping time
}

TEST(LoadRom, ResetKeyReCreatesTheCartridge) {
    fakedriver d;
    tgb& gb = d.loop.machine();
    const tcart* before = gb.cart();
    d.run(30, 0.002L, [&](int n) {
        if (n == 10) d.loop.keydown(vk_multiply);
        if (n == 11) d.loop.keyup(vk_multiply);
        if (n == 20) {
            EXPECT_NE(gb.cart(), before);
        }
        return true;
    });
}

} // namespace

namespace {

TEST(Movies, CommandLineMovieThatCannotBeWrittenIsReportedOnce) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    fakedriver d;
    startcommandlinemovie(d.loop.machine(), parsedrivercommandline({"-demorec", "/dev/full"}));
    ASSERT_TRUE(d.loop.machine().joypad.movieactive);
    d.run(10, 0.002L);
    ASSERT_EQ(d.window.boxes.size(), 1u);
    EXPECT_EQ(d.window.boxes[0].second, "error");
    EXPECT_THROW(
        startcommandlinemovie(d.loop.machine(), parsedrivercommandline({"-demoplay", "/nonexistent.dmo"})),
        tmovieerror);
}

} // namespace

// The cheat file beside a ROM is read when the game loads (with "CheatAutoSave"), "cheats active"
// says so, RAM codes hold their bytes frame after frame, and another ROM starts with its own list.
TEST(LoadRom, CheatsFollowTheGame) {
    yubtest::ttempdir dir;
    std::vector<uint8_t> image(0x8000, 0);
    const uint8_t code[] = {0x3E, 0x77, 0xEA, 0x38, 0xC1, 0x18, 0xF9}; // loop: LD A,77; LD (C138),A
    std::copy(std::begin(code), std::end(code), image.begin() + 0x100);
    const auto a = dir.file("a.gb", image), b = dir.file("b.gb", image);
    dir.file("a.cht", std::vector<uint8_t>{'0', '1', '0', '1', '3', '8', 'C', '1', ' ', '1', '\r', '\n'});
    fakedriver d(false);
    d.loop.settings.cart.LoadRomWarnings = d.loop.settings.cart.LoadRomErrors = false;
    d.loop.settings.CheatAutoSave = true;
    ASSERT_TRUE(d.loop.loadrom(a.string(), true));
    EXPECT_EQ(d.loop.messagetext, "cheats active");
    ASSERT_EQ(d.loop.cheats().cheats().size(), 1u);
    d.runon(3);
    EXPECT_EQ(d.loop.machine().debugread(0xC138), 0x01) << "the code's byte after every frame";
    ASSERT_TRUE(d.loop.loadrom(b.string(), true));
    EXPECT_TRUE(d.loop.cheats().cheats().empty());
    d.runon(3);
    EXPECT_EQ(d.loop.machine().debugread(0xC138), 0x77);
}

// While the debugger holds the machine the other copy on the link cable hears that we are paused,
// so its waits do not time out; running again says so too.
TEST(DebuggerStop, TellsTheLinkPeerWeArePausedUntilTheMachineRunsOn) {
    fakedriver d;
    struct frontend : yub::tdebugfrontend {
        yub::tgblinksocket* link = nullptr;
        std::vector<bool> seen;
        void stopped(yub::tdebuggercore& core, const yub::tstopinfo&) override {
            seen.push_back(link->paused);
            core.togglebreakpoint(-1, 0x0100); // once is enough
        }
    } f;
    f.link = &d.loop.link();
    d.loop.debugger().frontend = &f;
    yub::tbreakpoint bp;
    bp.address = 0x0100;
    d.loop.debugger().addbreakpoint(bp);
    d.run(3, 0.001L);
    d.loop.debugger().frontend = nullptr;
    EXPECT_EQ(f.seen, std::vector<bool>{true});
    EXPECT_FALSE(d.loop.link().paused);
}

// Two copies recording or playing a movie together start at the moment the link agreed on, on the
// shared clock; until the link has agreed, nothing runs, and closing the program still works.
TEST(LinkedMovie, RunStartsAtTheAgreedMoment) {
    fakedriver d;
    d.loop.link().linkedmovie = true;
    d.loop.demostart = d.clock.t + 0.5L;
    long double first = 0;
    d.runon(2, [&](int n) {
        if (n == 0) first = d.clock.t;
    });
    EXPECT_GE(first, d.loop.demostart) << "the first frame ran before the agreed start";
    EXPECT_LT(first, d.loop.demostart + 0.05L);

    fakedriver waiting;
    waiting.loop.link().linkedmovie = true;
    waiting.loop.demostart = 0; // not agreed yet
    waiting.window.onmessages = [&] {
        if (waiting.window.messages > 50) waiting.loop.stoprequested = true;
    };
    waiting.loop.run();
    EXPECT_EQ(waiting.loop.totalframes, 0);
}
