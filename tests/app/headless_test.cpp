// The command line of yub-headless, and --dump-sram through the program itself.
#include "app/headlessoptions.h"
#include "app/romassembler.h"
#include "batteryfixture.h"
#include "cart/archivefixture.h"
#include "cart/cartfixture.h"
#include "cart/specialfixture.h"
#include "errorof.h"
#include "testdata.h"
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using yub::parseheadlessoptions;
using yub::theadlessoptions;

// Checks yub-headless at two levels: the option parser called in this process through parse, which
// puts the program name in front as a shell would, and the built program started through
// runheadless. The run tests write tiny ROMs that leave known bytes in RAM or known banks mapped,
// then compare exit status, printed text and files with exact expectations. Status 0 is a good
// run, 1 a run that went ahead but ended badly, 2 a request refused with a message. Each run
// overwrites the stdout and stderr files of its test's folder, so results are taken from the
// returned trun.
theadlessoptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "yub-headless");
    return parseheadlessoptions(int(args.size()), args.data());
}

// Flags and options with values are mixed on one line, so a flag that wrongly took a value would
// swallow its neighbour and shift the fields checked below.
TEST(HeadlessOptions, TakesEachOption) {
    const auto o =
        parse({"game.gb",      "--model",      "cgb",     "--frames",     "12",          "--until-breakpoint",
               "--serial",     "--regs",       "--peek",  "ff80:3",       "--peek",      "A000:10",
               "--screenshot", "s.png",        "--bench", "--no-draw",    "--setting",   "SQWave=0",
               "--bootrom",    "boot.bin",     "--wav",   "run.wav",      "--dump-sram", "run.sav",
               "--battery",    "--load-state", "in.sn1",  "--save-state", "out.sn2"});
    EXPECT_EQ(o.rom, "game.gb");
    EXPECT_EQ(o.model, "cgb");
    EXPECT_EQ(o.frames, 12);
    EXPECT_TRUE(o.untilbreakpoint && o.serial && o.regs && o.bench && o.nodraw);
    // Address and length are both hexadecimal, in either case of letters: "A000:10" asks for 0x10
    // = 16 bytes, not ten.
    EXPECT_EQ(o.peeks, (std::vector<std::pair<uint16_t, uint32_t>>{{0xFF80, 3}, {0xA000, 0x10}}));
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.settings, (std::vector<std::pair<std::string, std::string>>{{"SQWave", "0"}}));
    EXPECT_EQ(o.bootrom, "boot.bin");
    EXPECT_EQ(o.wav, "run.wav");
    EXPECT_EQ(o.dumpsram, "run.sav");
    EXPECT_TRUE(o.battery);
    EXPECT_EQ(o.loadstate, "in.sn1");
    EXPECT_EQ(o.savestate, "out.sn2");

    // The defaults that a command line with nothing but a ROM must leave in place.
    const auto plain = parse({"game.gb"});
    EXPECT_EQ(plain.model, "auto");
    EXPECT_EQ(plain.frames, 600);
    EXPECT_EQ(plain.dumpsram, "");
    EXPECT_FALSE(plain.battery);
    EXPECT_TRUE(parse({"--help"}).help);
    EXPECT_NE(std::string(yub::headlessusage).find("[--dump-sram FILE]"), std::string::npos);
}

TEST(HeadlessOptions, TakesTheDebuggerOptions) {
    const auto o =
        parse({"game.gb", "--break", "0150", "--break", "2:4000,A=$10", "--watch", "c000:w", "--checks",
               "echo,vram", "--checks", "all", "--sym", "g.sym", "--script", "s.txt", "--fail-on-stop"});
    // Repeated options add up in the order given. A condition stays in its breakpoint's string,
    // since the comma in "2:4000,A=$10" does not split it, whereas the commas of --checks do split
    // names.
    EXPECT_EQ(o.breaks, (std::vector<std::string>{"0150", "2:4000,A=$10"}));
    EXPECT_EQ(o.watches, (std::vector<std::string>{"c000:w"}));
    EXPECT_EQ(o.checks, (std::vector<std::string>{"echo", "vram", "all"}));
    EXPECT_EQ(o.sym, "g.sym");
    EXPECT_EQ(o.script, "s.txt");
    EXPECT_TRUE(o.failonstop && o.debugger());
    // Stopping at a breakpoint instruction is an option of its own and does not by itself count as
    // using the debugger.
    EXPECT_FALSE(parse({"game.gb", "--until-breakpoint"}).debugger());
}

TEST(HeadlessOptions, TakesTheLinkCable) {
    EXPECT_EQ(parse({"game.gb", "--listen", "0"}).listen, "0");
    EXPECT_EQ(parse({"game.gb", "--connect", "[::1]:9000"}).connect, "[::1]:9000");
    EXPECT_EQ(yubtest::errorof([] {
                  parse({"game.gb", "--listen", "1", "--connect", "h:1"});
              }),
              "--listen and --connect cannot be given together");
    EXPECT_EQ(parse({"game.gb", "--listen", "localhost:0", "--link-timeout", "2.5"}).linktimeout, 2.5);
    EXPECT_EQ(parse({"game.gb", "--listen", "0"}).linktimeout, 0) << "no limit unless asked";
    for (const char* bad : {"0", "-1", "x", "", "1e9"})
        EXPECT_EQ(yubtest::errorof([bad] {
                      parse({"game.gb", "--listen", "0", "--link-timeout", bad});
                  }),
                  "--link-timeout: seconds above 0 and up to 1000000 are needed, not '" + std::string(bad) +
                      "'");
}

TEST(HeadlessOptions, RejectsBadArgumentsWithOneLine) {
    // One bad command line and the exact message it must give; an empty message marks a line that
    // must be accepted, as for the well-formed cheat code. "FFFF:2" is refused for its length,
    // because 0xFFFF + 2 passes the end of the 64 KiB address space at 0x10000.
    struct Case {
        std::vector<const char*> args;
        const char* message;
    } cases[] = {
        {{}, "no ROM given"},
        {{"a.gb", "b.gb"}, "more than one ROM given: b.gb"},
        {{"a.gb", "--fast"}, "unknown option --fast"},
        {{"a.gb", "--model", "gba"}, "--model must be auto, dmg, cgb or sgb"},
        {{"a.gb", "--frames", "-1"}, "--frames: bad number '-1'"},
        {{"a.gb", "--peek", "A000"}, "--peek needs ADDR:LEN in hexadecimal"},
        {{"a.gb", "--peek", "FFFF:2"}, "--peek: bad number '2'"},
        {{"a.gb", "--setting", "=1"}, "--setting needs KEY=VALUE"},
        {{"a.gb", "--dump-sram"}, "--dump-sram needs a value"},
        {{"a.gb", "--checks", "echo,"}, "--checks needs all or names separated by commas"},
        {{"a.gb", "--watch"}, "--watch needs a value"},
        {{"a.gb", "--load-state"}, "--load-state needs a value"},
        {{"a.gb", "--save-state"}, "--save-state needs a value"},
        {{"a.gb", "--cheat", "00A-17B"}, ""},
        {{"a.gb", "--cheat", "1234567"}, "--cheat: not a Game Genie or GameShark code: 1234567"},
        {{"a.gb", "--cheat", "01G138C1"}, "--cheat: not a Game Genie or GameShark code: 01G138C1"},
    };
    // The lambda lets errorof run the parse and hand back its message, so one rejected row does
    // not keep the later rows from being tried.
    for (auto& c : cases) EXPECT_EQ(yubtest::errorof([&] { parse(c.args); }), c.message);
}

struct trun {
    // Stays -1 unless the shell that ran the program exited normally, so it matches none of the
    // statuses the tests expect.
    int status = -1;
    std::string out, err;
};

// Binary mode keeps the bytes as they are, which the picture, sound and RAM files need. A file
// that cannot be opened reads as an empty string, so tests that care check the file's existence or
// size as well.
std::string readtext(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A time limit in seconds (0 for none) ends a run that hangs (status 137).
trun runheadless(const yubtest::ttempdir& dir, const std::vector<std::string>& args, int timelimit = 0) {
    std::string cmd =
        timelimit ? "timeout -s KILL " + std::to_string(timelimit) + " " YUB_HEADLESS : YUB_HEADLESS;
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " > '" + (dir.path / "stdout").string() + "' 2> '" + (dir.path / "stderr").string() + "'";
    trun r;
    const int w = std::system(cmd.c_str());
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.out = readtext(dir.path / "stdout");
    r.err = readtext(dir.path / "stderr");
    return r;
}

TEST(HeadlessProgram, HelpSaysWhereTheLinkListensAndHowLongItWaits) {
    yubtest::ttempdir dir;
    const trun r = runheadless(dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* text : {"[--listen [ADDRESS:]PORT | --connect HOST:PORT]", "--link-timeout SECONDS",
                             "localhost: only programs on this computer", "--listen waits for ever"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// A cartridge whose program writes a byte into RAM banks 0, 1 and 3, switches the RAM off again as
// test programs do when they are done, and waits.
std::vector<uint8_t> ramwriter(uint8_t type, uint8_t ramcode) {
    auto rom = carttest::makerom(type, 0x00, ramcode);
    // There is room for just these four bytes at 0x0100 before the header starts at 0x0104, so the
    // program proper goes behind the header at 0x0150.
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0150
    // Pairs of LD A,n and LD (nn),A: writes to 0x0000 switch the RAM, writes to 0x4000 choose its
    // bank. Bank 2 is left out, and bank 3 uses another offset, so swapped banks or a wrong offset
    // show in a dump.
    const uint8_t code[] = {
        0x3E, 0x0A, 0xEA, 0x00, 0x00, // RAM on
        0x3E, 0x11, 0xEA, 0x00, 0xA0, // bank 0: A000 = 11
        0x3E, 0x01, 0xEA, 0x00, 0x40, //
        0x3E, 0x22, 0xEA, 0x00, 0xA0, // bank 1: A000 = 22
        0x3E, 0x03, 0xEA, 0x00, 0x40, //
        0x3E, 0x33, 0xEA, 0x01, 0xA0, // bank 3: A001 = 33
        0x3E, 0x00, 0xEA, 0x00, 0x00, // RAM off
        0x18, 0xFE,                   // JR -2
    };
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    // Has to follow both copies, because the cartridge's global checksum covers the bytes they
    // change.
    carttest::fixchecksums(rom);
    return rom;
}

TEST(HeadlessDumpSram, WritesEveryBankInOrderWithTheRamSwitchedOff) {
    yubtest::ttempdir dir;
    // MBC5 with 32 KiB of RAM and no battery: the dump does not depend on one.
    const auto rom = dir.file("ram.gb", ramwriter(0x1A, 0x03));
    // An older file of another length is replaced whole.
    const auto sav = dir.file("ram.sav", std::vector<uint8_t>(40000, 0xEE));
    // By the end of these two frames the program has locked its RAM, so a dump that read through
    // the cartridge's locked window would not find the bytes written.
    const auto r =
        runheadless(dir, {rom.string(), "--model", "dmg", "--frames", "2", "--dump-sram", sav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ram = readtext(sav);
    // Four banks of 0x2000 bytes. The older file was 40000 bytes long, so writing over its start
    // without cutting it would leave 40000 - 32768 = 7232 bytes of it behind.
    ASSERT_EQ(ram.size(), 0x8000u);
    EXPECT_EQ(uint8_t(ram[0x0000]), 0x11);
    EXPECT_EQ(uint8_t(ram[0x2000]), 0x22);
    // Bank n starts at n * 0x2000, so the byte at A001 of bank 3 lands at 3 * 0x2000 + 1 = 0x6001.
    EXPECT_EQ(uint8_t(ram[0x6001]), 0x33);
    // nothing else beside it: the temporary file was renamed, the ROM has no battery file
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 4) << "ram.gb, ram.sav, stdout, stderr";
}

// The same program runs on a plain ROM board, where its writes to A000 find no RAM. An empty dump
// is still a success and still creates the file, so a caller can tell it from a run that failed.
TEST(HeadlessDumpSram, ACartridgeWithoutRamWritesAnEmptyFile) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("rom.gb", ramwriter(0x00, 0x00));
    const auto sav = dir.path / "rom.sav";
    const auto r = runheadless(dir, {rom.string(), "--frames", "2", "--dump-sram", sav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Must hold before the size is asked for, since fs::file_size throws on a missing file.
    ASSERT_TRUE(fs::is_regular_file(sav));
    EXPECT_EQ(fs::file_size(sav), 0u);
}

TEST(HeadlessDumpSram, AFileThatCannotBeWrittenStopsTheRunBeforeItStarts) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("ram.gb", ramwriter(0x1A, 0x03));
    fs::create_directory(dir.path / "folder");
    // Two targets that cannot be written: one whose parent folder does not exist and one that is
    // itself a folder. Each has its own reason in the message.
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path / "missing" / "x.sav", "No such file or directory"},
        {dir.path / "folder", "it is a folder"},
    };
    for (const auto& [file, why] : cases) {
        const auto r = runheadless(dir, {rom.string(), "--frames", "2", "--dump-sram", file.string()});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "yub-headless: --dump-sram: cannot write " + file.string() + ": " + why + "\n");
        // A run prints at least its "frames:" line, so empty output shows that the target was
        // tried before the first frame.
        EXPECT_EQ(r.out, "") << "the program ran";
    }
}

// --battery reads and writes the battery file beside the ROM as the desktop program does; without
// it the run leaves that file alone.
TEST(HeadlessBattery, LoadsAndSavesTheFileBesideTheRom) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    std::vector<uint8_t> saved = yubtest::bytepattern(0x2000, 3);
    // The game writes byte 0 plus one into byte 1. Making both 0x5A fixes the outcome: byte 1
    // becomes 0x5B if the file was loaded, and a run that started from other RAM contents would
    // give another value.
    saved[0] = saved[1] = 0x5A;
    const auto sav = dir.file("game.sav", saved);

    auto r = runheadless(dir, {rom.string(), "--frames", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Read back before the next run, which is meant to change the file.
    EXPECT_EQ(yubtest::readbytes(sav), saved) << "touched without --battery";

    r = runheadless(dir, {rom.string(), "--frames", "3", "--battery"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<uint8_t> expected = saved;
    expected[1] = 0x5B; // the program's copy of the loaded first byte, plus one
    EXPECT_EQ(yubtest::readbytes(sav), expected);
    // The contents from before the save are kept beside the new file under the added ending .bak.
    EXPECT_EQ(yubtest::readbytes(dir.path / "game.sav.bak"), saved);
}

TEST(HeadlessBattery, AFailedSaveIsReportedAndLeavesTheFile) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", yubtest::batteryrom(0x03, 0x02));
    const std::vector<uint8_t> saved(0x2000, 0x5A);
    const auto sav = dir.file("game.sav", saved);
    // Leaves the file readable, so the game can still load it, but takes away the right to write
    // it.
    fs::permissions(sav, fs::perms::owner_read);
    const auto r = runheadless(dir, {rom.string(), "--frames", "3", "--battery"});
    // Status 1 and not 2: the frames were run and the failure concerns what the run should have
    // left behind.
    EXPECT_EQ(r.status, 1);
    // Two lines are expected in this order: first the warning that the file cannot be written,
    // then the failed save with its reason.
    EXPECT_EQ(r.err, "yub-headless: warning: the battery file " + (dir.path / "game").string() +
                         ".sav cannot be written\nyub-headless: The battery file \"" + sav.string() +
                         "\" could not be saved: the file is read-only.\n");
    EXPECT_EQ(yubtest::readbytes(sav), saved);
}

// A game that switches its sound unit off and on in its first frames: the WAV holds the run's few
// frames of sound, not a thousand seconds of silence.
TEST(HeadlessWav, HoldsTheRunsSoundWhenTheGameSwitchesTheUnitOff) {
    // The game is not built by the test but looked up in a shared folder, so the test is skipped
    // where it is absent.
    const fs::path rom = yubtest::shareddir("YUB_GAMES", "games") / "tobutobugirl-wip2015" / "tobu.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << "game not found: " << rom << " (set YUB_GAMES)";
    yubtest::ttempdir dir;
    const fs::path wav = dir.path / "out.wav";
    const auto r = runheadless(dir, {rom.string(), "--frames", "4", "--wav", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Takes off the 44-byte WAV header, then divides by 44100 samples a second of 4 bytes each
    // (two channels of 16 bits). Four frames last 4 / 59.7275 = 0.067 s, about 11800 bytes of
    // sound; the tolerance of 0.01 s is 441 samples.
    const double seconds = double(fs::file_size(wav) - 44) / (44100 * 4);
    EXPECT_NEAR(seconds, 4 / 59.7275, 0.01);
}

// The loudest the sound unit gets: all four channels at level 15, NR50 at its top, each panned to
// both sides, started again and again from rest (converters on at level 0) so the DC filter's
// swing adds to the channels'.
constexpr const char* fourchannelsource = R"(title "FOUR"
org 100
    nop
    jp 150
org 150
    ld a,80
    ldh (26),a
    ld a,77
    ldh (24),a
    ld a,ff
    ldh (25),a
    ld hl,ff30
    ld b,10
    ld a,f0
fill:
    ld (hl+),a
    dec b
    jr nz,fill
    ld a,80
    ldh (1a),a
again:
    ld a,08
    ldh (12),a
    ldh (17),a
    ldh (21),a
    ld a,80
    ldh (14),a
    ldh (19),a
    ldh (23),a
    xor a
    ldh (1c),a
    call wait
    ld a,20
    ldh (1c),a
    ld a,f0
    ldh (12),a
    ldh (17),a
    ldh (21),a
    xor a
    ldh (11),a
    ldh (16),a
    ldh (22),a
    ld a,c0
    ldh (13),a
    ldh (18),a
    ldh (1d),a
    ld a,87
    ldh (14),a
    ldh (19),a
    ldh (1e),a
    ld a,80
    ldh (23),a
    call wait
    jr again
wait:
    ld bc,4000
loop:
    dec bc
    ld a,b
    or c
    jr nz,loop
    ret
)";

struct twavlevels {
    int peak = 0;         // the largest magnitude of any sample
    size_t fullscale = 0; // samples at -32768 or 32767
    size_t samples = 0;
};

// The 16-bit samples of a WAV file's "data" chunk.
twavlevels wavlevels(const fs::path& file) {
    const auto bytes = yubtest::readbytes(file);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t data = text.find("data");
    twavlevels l;
    EXPECT_NE(data, std::string_view::npos) << file;
    if (data == std::string_view::npos) return l;
    for (size_t i = data + 8; i + 1 < bytes.size(); i += 2) {
        const int v = int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8));
        l.peak = std::max(l.peak, std::abs(v));
        l.fullscale += v == 32767 || v == -32768;
        ++l.samples;
    }
    return l;
}

double dbfs(int peak) { return 20 * std::log10(peak / 32768.0); }

TEST(HeadlessWav, FourChannelsAtFullVolumeFitAtTheDefaultVolumeAndTheVolumeSettingActsOnTheFile) {
    yubtest::ttempdir dir;
    const auto image = yub::assemblerom(fourchannelsource);
    const fs::path rom = dir.file("four.gb", image);
    auto levels = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args{rom.string(), "--frames", "300", "--wav",
                                      (dir.path / "out.wav").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = runheadless(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return wavlevels(dir.path / "out.wav");
    };
    const twavlevels standard = levels({});
    ASSERT_GT(standard.samples, 300u * 1400);
    EXPECT_EQ(standard.fullscale, 0u) << "peak " << standard.peak;
    EXPECT_GT(dbfs(standard.peak), -6.0) << "the loudest passage uses most of the range";
    EXPECT_EQ(levels({"--setting", "Volume=90"}).peak, standard.peak) << "90 is the default";
    // The volume curve: 41 / ((100 - v) / 25)^2, 256 at the default, 10 at 50.
    EXPECT_NEAR(levels({"--setting", "Volume=50"}).peak, standard.peak * 10.0 / 256, standard.peak * 0.02);
    EXPECT_EQ(levels({"--setting", "Volume=0"}).peak, 0);
    EXPECT_GT(levels({"--setting", "Volume=99"}).fullscale, 0u) << "far above the default it clips";
}

TEST(HeadlessWav, TheDemosTunePeaksBetweenSixAndOneDecibelsBelowFullScale) {
    yubtest::ttempdir dir;
    const fs::path wav = dir.path / "demo.wav";
    const auto r = runheadless(dir, {YUB_DEMO_ROM, "--frames", "120", "--wav", wav.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const twavlevels l = wavlevels(wav);
    EXPECT_EQ(l.fullscale, 0u);
    EXPECT_GE(dbfs(l.peak), -6.0);
    EXPECT_LE(dbfs(l.peak), -1.0);
}

// --- the debugger without a window -------------------------------------------------------------

// A plain 32 KiB cartridge whose program starts at 0x0150, with a symbol file beside it when given.
fs::path homebrew(const yubtest::ttempdir& dir, const std::vector<uint8_t>& program,
                  const std::string& sym = "") {
    auto rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0150
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(program.begin(), program.end(), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    // The symbol file shares the ROM's base name, and the program picks it up from there: tests
    // that pass no --sym still expect label names in the stop lines.
    if (!sym.empty()) dir.file("game.sym", std::vector<uint8_t>(sym.begin(), sym.end()));
    return dir.file("game.gb", rom);
}

TEST(HeadlessDebugger, AnEchoRamAccessStopsTheRunAfterTheGamesMessage) {
    yubtest::ttempdir dir;
    // ld d,d; jr over "hi %A%" (a debug message); ld a,2a; ld (e134),a; jr $
    const std::string text = "hi %A%";
    std::vector<uint8_t> program = {0x52, 0x18, uint8_t(4 + text.size()), 0x64, 0x64, 0x00, 0x00};
    program.insert(program.end(), text.begin(), text.end());
    for (uint8_t b : {0x3E, 0x2A, 0xEA, 0x34, 0xE1, 0x18, 0xFE}) program.push_back(b);
    const auto rom = homebrew(dir, program, "00:0150 Main\n");
    const auto r =
        runheadless(dir, {rom.string(), "--frames", "5", "--checks", "all", "--fail-on-stop", "--regs"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "debugmsg: hi 01\n"
                     "stop: accessing echo ram at 015F (000F+Main), access E134\n"
                     "regs: AF=2AB0 BC=0013 DE=00D8 HL=014D SP=FFFE PC=015F\n"
                     "frames: 1\n");
    // Without the checks the same program runs its frames and ends well.
    const auto plain = runheadless(dir, {rom.string(), "--frames", "5", "--fail-on-stop"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, "debugmsg: hi 01\nframes: 5\n");
}

TEST(HeadlessDebugger, AScriptRunsItsCommandsAtEachStop) {
    yubtest::ttempdir dir;
    // Start: ld a,2a; ld hl,c000; Store: ld (hl),a; jr $
    const auto rom =
        homebrew(dir, {0x3E, 0x2A, 0x21, 0x00, 0xC0, 0x77, 0x18, 0xFE}, "00:0150 Start\n00:0155 Store\n");
    const std::string script = "# at Start\nregs\nread Start 3\ndisasm Store 1\nstep\neval A+1\nnext\n"
                               "read c000 1\nquit\ncontinue\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const auto r = runheadless(dir, {rom.string(), "--break", "Start", "--watch", "c000:w=2a", "--script",
                                     file.string(), "--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string expected = "stop: breakpoint at 0150 (0000+Start)\n"
                                 "regs: AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFE PC=0150\n"
                                 "read 0150 (Start): 3E 2A 21\n"
                                 "disasm: ";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    const auto rest = r.out.substr(r.out.find('\n', expected.size()) + 1);
    // step, the expression, next; then the watch stops before the write, and "quit" ends the run
    const std::string after = "stop: tracing at 0152 (0002+Start)\n"
                              "eval: $2B\n"
                              "stop: access at 0155 (0000+Store), access C000\n"
                              "read C000: ";
    ASSERT_EQ(rest.substr(0, after.size()), after) << r.out;
    EXPECT_NE(rest.substr(after.size(), 2), "2A") << "the byte was written before the stop";
    EXPECT_EQ(rest.substr(after.size() + 2), "\nframes: 1\n");
}

TEST(HeadlessDebugger, BadDebuggerArgumentsEndWithOneLine) {
    yubtest::ttempdir dir;
    const auto rom = homebrew(dir, {0x18, 0xFE});
    const auto bad = dir.file("bad.txt", {'j', 'u', 'm', 'p', '\n'});
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--break", "nowhere"}, "--break: bad address 'nowhere'"},
        {{"--break", "0150,A=="}, "--break: Invalid condition 'A=='"},
        {{"--watch", "c000"}, "--watch needs RANGE:r|w|rw[=VALUE]"},
        {{"--watch", "c000:q"}, "--watch needs RANGE:r|w|rw[=VALUE]: 'c000:q'"},
        {{"--checks", "echo,bogus"}, "--checks: unknown check bogus"},
        {{"--script", (dir.path / "none.txt").string()},
         "--script: cannot read " + (dir.path / "none.txt").string()},
        {{"--script", bad.string()}, "--script: line 1: unknown command jump"},
        {{"--sym", (dir.path / "none.sym").string()},
         "--sym: cannot read " + (dir.path / "none.sym").string()},
        {{"--trace", (dir.path / "no" / "t.txt").string()},
         "--trace: " + (dir.path / "no" / "t.txt").string() + ": No such file or directory"},
        {{"--trace", (dir.path / "t.txt").string(), "--trace-range", "c000"},
         "--trace-range needs A-B: 'c000'"},
        {{"--trace", (dir.path / "t.txt").string(), "--trace-from", "nowhere"},
         "--trace-from: bad address 'nowhere'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {rom.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runheadless(dir, args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.err, "yub-headless: " + c.message + "\n");
    }
}

// What a run leaves: its output without the stop lines, the picture and the sound.
std::string runresult(const yubtest::ttempdir& dir, const fs::path& rom, std::vector<std::string> extra) {
    // Gathers the registers, serial output, 256 bytes of work RAM, picture and sound of 240
    // frames, so a difference in timing or state has many places to show. The picture and sound
    // files are overwritten by each call; their contents are kept in the returned string.
    std::vector<std::string> args = {rom.string(),
                                     "--frames",
                                     "240",
                                     "--serial",
                                     "--regs",
                                     "--peek",
                                     "C000:100",
                                     "--screenshot",
                                     (dir.path / "s.png").string(),
                                     "--wav",
                                     (dir.path / "s.wav").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = runheadless(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string out, line;
    std::istringstream lines(r.out);
    int stops = 0;
    while (std::getline(lines, line)) {
        // Stop lines are expected to differ between a plain run and a debugged one, so they are
        // counted and left out of the comparison.
        if (line.starts_with("stop: "))
            ++stops;
        else
            out += line + "\n";
    }
    // The first character is 1 if there was a stop and 0 if not; the rest is the comparable
    // result. Callers therefore check the first character by itself and compare from substr(1) on.
    return std::to_string(stops > 0) + out + readtext(dir.path / "s.png") + readtext(dir.path / "s.wav");
}

TEST(HeadlessDebugger, RunsWithTheDebuggerEndBitForBitLikePlainRuns) {
    const fs::path rom = yubtest::testromsdir() / "roms" / "blargg" / "cpu_instrs" / "cpu_instrs.gb";
    if (!fs::exists(rom)) GTEST_SKIP() << "test ROM not found: " << rom << " (set YUB_TESTROMS)";
    yubtest::ttempdir dir;
    std::string steps;
    // Each "step" leads to one stop. Once the script is used up the program runs on to its 240
    // frames, so the end can be compared with the plain run.
    for (int i = 0; i < 300; ++i) steps += "step\n";
    const auto script = dir.file("steps.txt", std::vector<uint8_t>(steps.begin(), steps.end()));
    const std::string plain = runresult(dir, rom, {});
    // The reference itself must be free of stops.
    ASSERT_EQ(plain[0], '0');
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool stops;
    } cases[] = {
        {"a breakpoint never reached", {"--break", "7FF0"}, false},
        {"exception checks that never fire",
         {"--checks", "echo,sram,vram,mbc,lcd,oamdma,inc16,haltbug"},
         false},
        {"a watch stopping at every serial byte", {"--watch", "FF01:w"}, true},
        {"300 single steps from the entry", {"--break", "0100", "--script", script.string()}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string run = runresult(dir, rom, c.args);
        // Guards against a case that passes for the wrong reason, such as a watch that never fired
        // or a breakpoint that was reached after all.
        EXPECT_EQ(run[0], c.stops ? '1' : '0');
        // A plain truth test, because EXPECT_EQ would print both strings, picture and sound bytes
        // included, on a failure.
        EXPECT_TRUE(run.substr(1) == plain.substr(1)) << "the run differs from the plain run";
    }
}

// A state saved at the end of one run starts the next: the two runs end where one run of their
// length ends.
TEST(HeadlessState, SavedAfterTheLastFrameAndLoadedBeforeTheFirst) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", ramwriter(0x1A, 0x03));
    const auto state = dir.path / "game.sn1";
    // The reference: 50 frames in one go, to be matched by 20 frames, a save, a load and 30 more.
    const auto whole = runheadless(dir, {rom.string(), "--frames", "50", "--regs", "--peek", "A000:2"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto first = runheadless(dir, {rom.string(), "--frames", "20", "--save-state", state.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(fs::is_regular_file(state));
    const auto second = runheadless(
        dir, {rom.string(), "--frames", "30", "--load-state", state.string(), "--regs", "--peek", "A000:2"});
    ASSERT_EQ(second.status, 0) << second.err;
    // What stands before "frames:" is the registers and the peeked bytes, which must agree. The
    // count itself is that of the second run, 30, because loading a state does not carry the
    // earlier 20 over.
    EXPECT_EQ(second.out, whole.out.substr(0, whole.out.find("frames:")) + "frames: 30\n");
}

// A cartridge whose program halts with no interrupt enabled: the CPU stays halted for good.
std::vector<uint8_t> halter() {
    auto rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t code[] = {0x00, 0xC3, 0x50, 0x01};                   // NOP; JP 0150
    const uint8_t halt[] = {0xF3, 0xAF, 0xE0, 0xFF, 0x76, 0x18, 0xFD}; // DI; IE = 0; HALT; JR -3
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x100);
    std::copy(std::begin(halt), std::end(halt), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

// Overwrites a 32-bit field of a state file's chunk, at an offset into the chunk's data.
void patchchunk(std::vector<uint8_t>& state, const std::string& name, size_t offset, int32_t value) {
    const std::string key = name + '\0';
    const auto at = std::search(state.begin(), state.end(), key.begin(), key.end());
    ASSERT_NE(at, state.end()) << name;
    const auto data = size_t(at - state.begin()) + key.size() + 4 + offset;
    ASSERT_LE(data + 4, state.size());
    for (int i = 0; i < 4; ++i) state[data + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

// A damaged state whose countdowns are not whole M-cycles at normal speed (a single flipped bit)
// either is refused or runs on: with the CPU halted, a countdown of one unit once gave the CPU a
// budget of no M-cycle, and the frame never ended.
TEST(HeadlessState, ACountdownOfHalfAnMCycleStillLetsTheFrameEnd) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("halt.gb", halter());
    const auto state = dir.path / "halt.sn1";
    ASSERT_EQ(runheadless(dir, {rom.string(), "--frames", "3", "--save-state", state.string()}).status, 0);
    const auto text = readtext(state);
    const std::vector<uint8_t> saved(text.begin(), text.end());
    // The LCD's countdown (the register chunk and the device record, after its one-byte step), the
    // divider's (after the 32-bit divider base) and the timer's (after the fields before it).
    struct field {
        const char* chunk;
        size_t offset;
    } fields[] = {{"vidtime", 0}, {"gb_lcd", 1}, {"gb_timer", 4}, {"gb_timer", 51}};
    for (int32_t value : {1, 3, 457}) {
        for (const auto& f : fields) {
            auto bytes = saved;
            patchchunk(bytes, f.chunk, f.offset, value);
            if (std::string(f.chunk) == "vidtime") patchchunk(bytes, "gb_lcd", 1, value);
            const auto damaged = dir.file("damaged.sn1", bytes);
            const auto r = runheadless(
                dir, {rom.string(), "--frames", "5", "--load-state", damaged.string(), "--regs"}, 20);
            const std::string what =
                std::string(f.chunk) + "+" + std::to_string(f.offset) + " = " + std::to_string(value);
            if (r.status == 2) {
                EXPECT_EQ(r.err.rfind("yub-headless: --load-state: ", 0), 0u) << what << ": " << r.err;
            } else {
                EXPECT_EQ(r.status, 0) << what << " (a run stopped by the time limit: the frame never ended)";
                EXPECT_NE(r.out.find("frames: 5"), std::string::npos) << what;
            }
        }
    }
}

// The loader's findings reach stderr, one line each, and the run goes on as before.
TEST(HeadlessRom, PrintsTheLoadersWarningsAndRunsOn) {
    yubtest::ttempdir dir;
    struct row {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* warning;
    } rows[] = {
        {"size", [](auto& r) { r[0x148] = 0x03, carttest::fixchecksums(r); },
         "Rom size in header does not match actual rom size."},
        {"logo", [](auto& r) { r[0x104] ^= 0xFF, carttest::fixchecksums(r); }, "Logo check fails."},
        {"header", [](auto& r) { r[0x14D] ^= 1; }, "Header checksum fails."},
        {"global", [](auto& r) { r[0x14E] ^= 1; }, "ROM checksum fails."},
        {"garbage",
         [](auto& r) {
             r.assign(0x100000, 0);
             uint32_t x = 12345;
             for (auto& b : r) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
         },
         "Logo check fails."},
    };
    for (const auto& row : rows) {
        auto bytes = ramwriter(0x1A, 0x03);
        row.damage(bytes);
        const auto rom = dir.file(std::string(row.name) + ".gb", bytes);
        const auto r = runheadless(dir, {rom.string(), "--frames", "3"}, 20);
        EXPECT_EQ(r.status, 0) << row.name << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("yub-headless: warning: ") + row.warning + "\n"), std::string::npos)
            << row.name << ": " << r.err;
        EXPECT_NE(r.out.find("frames: 3"), std::string::npos) << row.name;
    }
    // A ROM with nothing to report leaves stderr empty.
    const auto clean = dir.file("clean.gb", ramwriter(0x1A, 0x03));
    EXPECT_EQ(runheadless(dir, {clean.string(), "--frames", "3"}).err, "");
}

// A zip member that is damaged (its bytes fail the CRC-32 the archive states) or encrypted is
// refused, named.
TEST(HeadlessRom, ADamagedOrEncryptedZipMemberIsRefusedByName) {
    yubtest::ttempdir dir;
    carttest::tzipentry member{"games/ram.gb", ramwriter(0x1A, 0x03)};
    member.method = 0;
    auto damaged = carttest::makezip({member});
    damaged.bytes[damaged.localoffsets[0] + 30 + member.name.size() + 0x200] ^= 4;
    auto encrypted = carttest::makezip({member});
    carttest::set16(encrypted.bytes, encrypted.centraloffsets[0] + 8, 1);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {damaged.bytes, "crc32 check fails: games/ram.gb"},
        {encrypted.bytes, "encrypted member in zip not supported: games/ram.gb"},
    };
    for (const auto& [bytes, message] : cases) {
        const auto zip = dir.file("game.zip", bytes);
        const auto r = runheadless(dir, {zip.string(), "--frames", "3"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "yub-headless: loading " + zip.string() + " failed: " + message + "\n");
        EXPECT_EQ(r.out, "");
    }
    const auto good = dir.file("good.zip", carttest::makezip({member}).bytes);
    EXPECT_EQ(runheadless(dir, {good.string(), "--frames", "3"}).status, 0);
}

TEST(HeadlessState, ABadStateIsRefusedWithTheReadersText) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("game.gb", ramwriter(0x1A, 0x03));
    // The other cartridge type in the header is enough to make this a different ROM.
    const auto other = dir.file("other.gb", ramwriter(0x1B, 0x03));
    const auto state = dir.path / "other.sn1";
    ASSERT_EQ(runheadless(dir, {other.string(), "--frames", "2", "--save-state", state.string()}).status, 0);
    // Three ways for a state to be unusable: it is valid but of another ROM, it is not a state at
    // all, or it does not exist. The first message names the ROM that the state was made with.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--load-state", state.string()}, "--load-state: the state belongs to another ROM: other.gb"},
        {{"--load-state", dir.file("junk.sn1", {'G', 'I', 'F'}).string()},
         "--load-state: not a yub save state"},
        {{"--load-state", (dir.path / "none.sn1").string()},
         "--load-state: could not open state file: " + (dir.path / "none.sn1").string()},
    };
    for (const auto& [args, message] : cases) {
        std::vector<std::string> all = {rom.string(), "--frames", "2"};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = runheadless(dir, all);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "yub-headless: " + message + "\n");
        // The state is read before the first frame, so a refused one leaves no "frames:" line.
        EXPECT_EQ(r.out, "") << "the program ran";
    }
    // The folder "no" does not exist. Here the failure gives status 1, whereas --dump-sram refuses
    // an unwritable target with 2 before running.
    const auto r = runheadless(
        dir, {rom.string(), "--frames", "2", "--save-state", (dir.path / "no" / "x.sn1").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err,
        "yub-headless: --save-state: Unable to save state. To save, set the save dir to a writeable dir "
        "and try again.\n");
}

} // namespace

namespace {

// --setting goes through the settings record: any setting of the table by name, ignoring case; the
// machine runs with it. The cartridge's RAM-disable write locks the RAM only with "EmulateSramD".
TEST(HeadlessSettings, TakesTableSettingsAndRejectsBadOnesWithOneLine) {
    yubtest::ttempdir dir;
    // The program's last RAM write is 33 at A001, and the bank it went to is still selected at the
    // end, so peeking A001 tells whether the RAM can be read.
    const auto rom = dir.file("ram.gb", ramwriter(0x03, 0x03));
    // One run: its settings, its exit status and what to look for, whose meaning depends on the
    // status.
    struct row {
        std::vector<std::string> settings;
        int status;
        std::string expect; // status 0: whether the RAM stayed readable; else the message
    };
    // The first row has no setting and shows that the lock is on by default; the next two switch
    // it off under both spellings. In the refused rows "loud" fails as a number, while 0 and
    // -44100 are numbers outside the allowed range.
    const std::vector<row> rows = {
        {{}, 0, "locked"},
        {{"EmulateSramD=0"}, 0, "peek A001: 33\n"},
        {{"emulatesramd=0"}, 0, "peek A001: 33\n"},
        {{"EmulateSramD=yes"}, 2, "--setting EmulateSramD: the value must be 0 or 1, not 'yes'\n"},
        {{"NoSuchSetting=1"}, 2, "--setting: unknown setting NoSuchSetting\n"},
        {{"Joypad0=00"}, 2, "--setting: unknown setting Joypad0\n"},
        {{"Volume=loud"}, 2, "--setting Volume: unreadable number 'loud'\n"},
        {{"Samplerate=0"}, 2, "--setting Samplerate: a rate from 8000 to 192000 is needed\n"},
        {{"Samplerate=-44100"}, 2, "--setting Samplerate: a rate from 8000 to 192000 is needed\n"},
        {{"RomDir=" + std::string(300, 'd')}, 2, "--setting RomDir: static setting length out of range\n"},
    };
    for (const row& r : rows) {
        std::vector<std::string> args = {rom.string(), "--model", "dmg", "--frames", "2", "--peek", "A001:1"};
        for (const auto& s : r.settings) args.insert(args.end(), {"--setting", s});
        // Cut to 40 characters because the RomDir row is more than 300 long.
        SCOPED_TRACE(r.settings.empty() ? "defaults" : r.settings[0].substr(0, 40));
        const trun run = runheadless(dir, args);
        EXPECT_EQ(run.status, r.status) << run.err;
        // "locked" is a marker and is not searched for in the output. For it the peek line with 33
        // must be absent; for the other good rows it must be present.
        if (r.status == 0)
            EXPECT_EQ(run.out.find("peek A001: 33\n") != std::string::npos, r.expect != "locked") << run.out;
        else
            EXPECT_EQ(run.err, "yub-headless: " + r.expect);
    }
}

} // namespace

// A GameShark code from the command line writes its RAM byte after every frame, as the desktop's
// cheats do; the program itself writes another value there each frame.
TEST(HeadlessCheats, RamCodeHoldsItsValue) {
    yubtest::ttempdir dir;
    auto image = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    // The loop is 2 + 3 + 2 = 7 bytes long, so the jump back is -7, which is F9.
    const uint8_t code[] = {0x3E, 0x77, 0xEA, 0x38, 0xC1, 0x18, 0xF9}; // loop: LD A,77; LD (C138),A
    std::copy(std::begin(entry), std::end(entry), image.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), image.begin() + 0x150);
    carttest::fixchecksums(image);
    const auto rom = dir.file("cheat.gb", image);
    // In 010138C1 the second byte is the value, 01, and the last two are the address with its low
    // byte first: 38 C1 is C138.
    auto r = runheadless(dir, {rom.string(), "--cheat", "010138C1", "--frames", "10", "--peek", "C138:1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("peek C138: 01\n"), std::string::npos) << r.out;
    // The control run: it shows that the program really writes 77, so the 01 above can come from
    // the code alone.
    r = runheadless(dir, {rom.string(), "--frames", "10", "--peek", "C138:1"});
    EXPECT_NE(r.out.find("peek C138: 77\n"), std::string::npos) << "without the code the program's own value";
    r = runheadless(dir, {rom.string(), "--cheat", "zz", "--frames", "1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--cheat: not a Game Genie or GameShark code: zz"), std::string::npos) << r.err;
}

// Soft patches through the program: the one beside the ROM with its name is applied, one named with
// --patch instead of it (the battery then named after it), and a damaged one stops the run with
// its reason.
TEST(HeadlessPatch, APatchBesideTheRomOrNamedIsAppliedAsItLoads) {
    yubtest::ttempdir dir;
    auto image = carttest::makerom(0x03, 0x00, 0x02); // MBC1 with battery RAM
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    const uint8_t code[] = {0x3E, 0x77, 0xEA, 0x38, 0xC1, 0x18, 0xF9}; // loop: LD A,77; LD (C138),A
    std::copy(std::begin(entry), std::end(entry), image.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), image.begin() + 0x150);
    carttest::fixchecksums(image);
    const auto rom = dir.file("game.gb", image);
    auto ips = [](uint8_t value) {
        return std::vector<uint8_t>{'P',  'A',  'T',  'C',   'H', 0x00, 0x01,
                                    0x51, 0x00, 0x01, value, 'E', 'O',  'F'};
    };
    auto peek = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{rom.string(), "--frames", "5", "--peek", "C138:1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runheadless(dir, args);
    };
    EXPECT_NE(peek({}).out.find("peek C138: 77\n"), std::string::npos) << "no patch: the ROM as it is";
    dir.file("game.ips", ips(0x42));
    auto r = peek({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("peek C138: 42\n"), std::string::npos) << r.out;
    dir.file("hack.ips", ips(0x55));
    r = peek({"--patch", (dir.path / "hack.ips").string(), "--battery"});
    EXPECT_NE(r.out.find("peek C138: 55\n"), std::string::npos) << "the named patch instead: " << r.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "hack.sav")) << "the battery takes the patch's name";
    EXPECT_FALSE(std::filesystem::exists(dir.path / "game.sav"));
    dir.file("game.ips", {'P', 'A', 'T', 'C', 'H', 0x00, 0x01});
    r = peek({});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(
        r.err.find("The patch game.ips cannot be applied: the patch ends too soon (damaged or cut short)."),
        std::string::npos)
        << r.err;
    r = peek({"--patch", (dir.path / "none.ips").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot read patch"), std::string::npos) << r.err;
}

namespace {

// The special boards through the program: a tiny ROM switches banks as a game does and the run
// reports, through --peek, which banks the CPU sees. The program sits at 0x0150 of every bank, so it
// runs on when a board moves the bank at 0x0000 under it.
struct tboardrun {
    const char* name;
    carttest::tboard board;
    uint8_t romcode;
    // Address and value of each write, made in this order by the ROM's program.
    std::vector<std::pair<uint16_t, uint8_t>> writes;
    std::vector<std::string> peeks; // arguments of --peek
    // Each line is looked for by itself, so their order in the output is not checked.
    std::vector<std::string> lines; // expected in the output
};

TEST(HeadlessMappers, ProgramsSwitchBanksOnEveryBoard) {
    using carttest::tboard;
    // The first peeked byte is the number of the bank in view. For mmm01, ems and bung the bank at
    // 0x4000 ends up inside a chosen block: 5 + 2 = 7 and 4 + 3 = 7, for instance. The wisdom tree
    // board takes its choice from the address: 0x0003 picks the 32 KiB block 3, banks 6 and 7. For
    // the generic board 1 * 32 + 0x13 gives bank 0x33.
    const tboardrun runs[] = {
        {"mmm01",
         tboard::mmm01,
         3,
         {{0x2000, 3}, {0x0000, 0}, {0x2000, 2}},
         {"0000:4", "4000:4"},
         {"peek 0000: 05 00 00 A5", "peek 4000: 07 00 00 A5"}},
        {"ems",
         tboard::ems,
         3,
         {{0x1000, 0xA5}, {0x2000, 6}, {0x7000, 0}, {0x2000, 3}},
         {"0000:4", "4000:4"},
         {"peek 0000: 06 00 00 A5", "peek 4000: 07 00 00 A5"}},
        {"wisdom tree",
         tboard::wisdomtree,
         3,
         {{0x0003, 0}},
         {"0000:4", "4000:4"},
         {"peek 0000: 06 00 00 A5", "peek 4000: 07 00 00 A5"}},
        {"bung",
         tboard::bung,
         3,
         {{0x0000, 0xC0}, {0xA000, 0xA3}, {0xA100, 0x02}, {0x0000, 0x00}, {0x2000, 3}},
         {"0000:4", "4000:4"},
         {"peek 0000: 04 00 00 A5", "peek 4000: 07 00 00 A5"}},
        {"huc1",
         tboard::huc1,
         3,
         {{0x2000, 5}},
         {"4000:4", "A000:1"},
         {"peek 4000: 05 00 00 A5", "peek A000: 01"}},
        {"generic",
         tboard::generic,
         6,
         {{0x6000, 0}, {0x2000, 0x13}, {0x4000, 1}},
         {"4000:4"},
         {"peek 4000: 33 00 00 A5"}},
        // The level sensor reads 0x800 on both axes (X at 0xA020 and 0xA030, Y at 0xA040 and 0xA050).
        {"mbc7",
         tboard::mbc7,
         3,
         {{0x2000, 5}, {0x0000, 0x0A}, {0x4000, 0x40}},
         {"4000:4", "A020:1", "A030:1", "A050:1"},
         {"peek 4000: 05 00 00 A5", "peek A020: 00", "peek A030: 08", "peek A050: 08"}},
    };
    for (const tboardrun& b : runs) {
        SCOPED_TRACE(b.name);
        // A fresh folder for each board keeps its ROM and output apart from the last one's.
        yubtest::ttempdir dir;
        const auto file = dir.file("board.gb", carttest::switchingrom(b.board, b.romcode, b.writes));
        std::vector<std::string> args = {file.string(), "--model", "dmg", "--frames", "3"};
        // Each range becomes its own --peek, since the option takes one range at a time.
        for (const std::string& p : b.peeks) args.insert(args.end(), {"--peek", p});
        const auto r = runheadless(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const std::string& line : b.lines)
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << " in\n" << r.out;
    }
}

// A state saved by one run and loaded by the next: the program is already waiting in its loop, so
// the banks the second run shows come from the state alone.
TEST(HeadlessMappers, StatesKeepTheBoardsBanks) {
    using carttest::tboard;
    const std::pair<tboard, std::vector<std::pair<uint16_t, uint8_t>>> boards[] = {
        {tboard::ems, {{0x1000, 0xA5}, {0x2000, 6}, {0x7000, 0}, {0x2000, 3}}},
        {tboard::mmm01, {{0x2000, 4}, {0x0000, 0}, {0x2000, 1}}},
    };
    for (const auto& [board, writes] : boards) {
        yubtest::ttempdir dir;
        const auto file = dir.file("board.gb", carttest::switchingrom(board, 3, writes));
        const std::string state = (dir.path / "board.sn1").string();
        // The same run both saves and peeks, which proves that the banks were right when the state
        // was made; otherwise a failure after loading could not be told from a failure to switch.
        auto r = runheadless(dir, {file.string(), "--frames", "3", "--save-state", state, "--peek", "0000:4",
                                   "--peek", "4000:4"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Both programs leave banks 6 and 7 mapped.
        const std::string expected = "peek 0000: 06 00 00 A5\npeek 4000: 07 00 00 A5\n";
        // Both peek lines are searched for as one string, so they must follow each other in the
        // order asked for.
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        // One frame is enough: the loaded program makes no more bank writes, so a board that lost
        // its registers would still show the wrong banks at the end.
        r = runheadless(dir, {file.string(), "--frames", "1", "--load-state", state, "--peek", "0000:4",
                              "--peek", "4000:4"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
    }
}

} // namespace

// --- the debugger on a C program built by SDCC -----------------------------------------------------

// The program of tests/app/sdcc, built with its symbol file beside it; skips where SDCC is missing.
#ifdef YUB_SDCC_GAME
const fs::path sdccgame = YUB_SDCC_GAME;
#else
const fs::path sdccgame;
#endif
#define NEED_SDCC_GAME()                                                                                     \
    if (sdccgame.empty() || !fs::exists(sdccgame))                                                           \
    GTEST_SKIP() << "sdcc, sdasgb, sdldgb and makebin are needed to build the C test program (Debian: sdcc)"

std::vector<std::string> outlines(const std::string& out, std::string_view prefix) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.starts_with(prefix)) lines.push_back(l);
    return lines;
}

std::string symbolfile() { return readtext(fs::path(sdccgame).replace_extension("sym")); }

// The address the symbol file gives a name, as four hex digits.
std::string addressof(const std::string& name) {
    std::istringstream in(symbolfile());
    for (std::string l; std::getline(in, l);)
        if (l.size() > 8 && l.substr(8) == name) return l.substr(3, 4);
    return "?";
}

TEST(SdccGame, BreakpointsAndWatchesOnSymbolsStopInEveryArea) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    struct tcase {
        std::vector<std::string> args;
        std::string stop;
    } cases[] = {
        {{"--break", "draw_score"}, "stop: breakpoint at " + addressof("draw_score") + " (0000+draw_score)"},
        // Work RAM bank 0, written as the linker writes it, by name and by bank and address.
        {{"--watch", "frame_lo:w=2"}, ", access C01F (frame_lo)"},
        {{"--watch", "0:C01F:w=2"}, ", access C01F (frame_lo)"},
        {{"--watch", "scores-shadow_map:w=1"}, ", access C021 (0001+scores)"},
        {{"--watch", "scores+1:w=1"}, ", access C021 (0001+scores)"},
        // The routine the program copies to high RAM.
        {{"--break", "hram_oam_dma"}, "stop: breakpoint at FF80 (0000+hram_oam_dma)"},
        {{"--watch", "hram_oam_dma:x"},
         "stop: access at FF80 (0000+hram_oam_dma), access FF80 (hram_oam_dma)"},
        {{"--break", "00:FF80"}, "stop: breakpoint at FF80 (0000+hram_oam_dma)"},
    };
    for (const tcase& c : cases) {
        std::vector<std::string> args = {sdccgame.string(), "--frames", "10", "--fail-on-stop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = runheadless(dir, args);
        EXPECT_EQ(r.status, 1) << c.args[1] << "\n" << r.out << r.err;
        const auto stops = outlines(r.out, "stop: ");
        ASSERT_EQ(stops.size(), 1u) << c.args[1] << "\n" << r.out;
        EXPECT_NE(stops[0].find(c.stop), std::string::npos) << c.args[1] << ": " << stops[0];
    }
}

TEST(SdccGame, TheChecksFindThePlantedFaults) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const std::pair<std::string, std::string> cases[] = {
        {"echo", "stop: accessing echo ram at "},
        {"wram", "stop: reading uninitialized WRAM at "},
    };
    for (const auto& [check, stop] : cases) {
        const auto r =
            runheadless(dir, {sdccgame.string(), "--frames", "10", "--checks", check, "--fail-on-stop"});
        EXPECT_EQ(r.status, 1) << check;
        const auto stops = outlines(r.out, "stop: ");
        ASSERT_EQ(stops.size(), 1u) << check << "\n" << r.out;
        EXPECT_TRUE(stops[0].starts_with(stop)) << stops[0];
        EXPECT_NE(stops[0].find("+main)"), std::string::npos) << stops[0];
        EXPECT_NE(stops[0].find(check == "echo" ? ", access E020" : ", access C02C (never_written)"),
                  std::string::npos)
            << stops[0];
    }
}

TEST(SdccGame, DebugMessagesEvalAndWatchesReadGlobalsByName) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const std::string script =
        "eval (frame_lo)\neval frame_lo\neval (frame_lo)=1\nread frame_lo 2\ncontinue\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const auto r = runheadless(dir, {sdccgame.string(), "--frames", "2", "--break", "draw_score", "--script",
                                     file.string(), "--watch-expr", "frame_lo", "--watch-expr", "scores[3]",
                                     "--watch-expr", "frame_lo:w", "--watch-expr", "(frame_lo)+1,d"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(outlines(r.out, "eval: "), (std::vector<std::string>{"eval: $01", "eval: $C01F", "eval: 1"}));
    EXPECT_EQ(outlines(r.out, "read "), (std::vector<std::string>{"read C01F (frame_lo): 01 00"}));
    const auto watches = outlines(r.out, "watch: ");
    ASSERT_GE(watches.size(), 8u) << r.out;
    // frame_lo is 1 at the first stop, scores is still cleared; frame_lo:w also reads scores[0].
    EXPECT_EQ(std::vector<std::string>(watches.begin(), watches.begin() + 4),
              (std::vector<std::string>{"watch: frame_lo = 01", "watch: scores[3] = 00 00 00",
                                        "watch: frame_lo:w = 0001", "watch: (frame_lo)+1,d = 2"}));
    EXPECT_EQ(watches[4], "watch: frame_lo = 02");
    // The byte keeps its two digits.
    EXPECT_NE(r.out.find("debugmsg: frame_lo=01\n"), std::string::npos) << r.out;
}

TEST(SdccGame, BacktraceNamesTheCallers) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const std::string script = "backtrace\nquit\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--stop-backtrace", "--fail-on-stop"},
          std::vector<std::string>{"--script", file.string()}}) {
        std::vector<std::string> args = {sdccgame.string(), "--frames", "3", "--break", "draw_score"};
        args.insert(args.end(), how.begin(), how.end());
        const auto r = runheadless(dir, args);
        const auto lines = outlines(r.out, "backtrace: ");
        ASSERT_EQ(lines.size(), 4u) << r.out;
        EXPECT_EQ(lines[0], "backtrace: #0 " + addressof("draw_score") + " (draw_score)");
        EXPECT_NE(lines[1].find("+update) (call to " + addressof("draw_score") + " (draw_score) at "),
                  std::string::npos)
            << lines[1];
        EXPECT_NE(lines[2].find("+main) (call to " + addressof("update") + " (update) at "),
                  std::string::npos)
            << lines[2];
        EXPECT_NE(lines[3].find("(call to " + addressof("main") + " (main) at "), std::string::npos)
            << lines[3];
    }
}

TEST(SdccGame, ANameOfHexLettersIsTheSymbolAndSaysSo) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const auto r =
        runheadless(dir, {sdccgame.string(), "--frames", "3", "--break", "fade", "--fail-on-stop"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("stop: breakpoint at " + addressof("fade") + " (0000+fade)"), std::string::npos)
        << r.out;
    EXPECT_EQ(outlines(r.out, "notice: ").size(), 1u) << r.out;
    EXPECT_NE(r.out.find("notice: \"fade\" is the symbol at 00:" + addressof("fade") +
                         ", not the number; write $FADE for the number"),
              std::string::npos)
        << r.out;
    // Written as a number it is one: nothing runs there.
    for (const char* number : {"$FADE", "0xFADE", "FADEh"}) {
        const auto n =
            runheadless(dir, {sdccgame.string(), "--frames", "3", "--break", number, "--fail-on-stop"});
        EXPECT_EQ(n.status, 0) << number << n.out;
        EXPECT_EQ(outlines(n.out, "notice: ").size(), 0u) << n.out;
    }
}

TEST(SdccGame, FailOnStopRunsTheScriptFirstAndDisasmShowsSymbols) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const std::string script = "regs\ndisasm update 6\nstep\nregs\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const auto r = runheadless(dir, {sdccgame.string(), "--frames", "3", "--break", "update", "--script",
                                     file.string(), "--fail-on-stop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(outlines(r.out, "stop: ").size(), 2u) << r.out; // the breakpoint, then the step
    EXPECT_EQ(outlines(r.out, "regs: ").size(), 2u) << r.out; // both of the script's
    const auto disasm = outlines(r.out, "disasm: ");
    ASSERT_EQ(disasm.size(), 6u) << r.out;
    EXPECT_TRUE(disasm[0].starts_with("disasm: update: ")) << disasm[0];
    EXPECT_NE(r.out.find("call draw_score"), std::string::npos) << r.out;
}

TEST(SdccGame, TheTraceLogOfAKnownLoopIsExact) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const fs::path log = dir.path / "trace.txt";
    const auto r = runheadless(
        dir, {sdccgame.string(), "--frames", "1", "--trace", log.string(), "--trace-from", "known_loop"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(readtext(log));
    std::vector<std::string> lines;
    for (std::string l; lines.size() < 12 && std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 12u);
    const std::string loop = addressof("known_loop");
    const int base = std::stoi(loop, nullptr, 16);
    const auto at = [&](int offset) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", base + offset);
        return std::string(b);
    };
    // address and symbol, bytes, instruction; B counts down; the clock moves by each instruction's
    // units: ld b,n 4, ld a,(hl) 4 (its read timed to the M-cycle: the line still gives its start),
    // dec b 2, jr taken 6, not taken 4, ret 8.
    struct tline {
        std::string start;
        std::string b;
        int units;
    };
    const tline load = {"00:" + at(2) + " known_loop+2         7E        ld   a,(hl)", "", 4};
    const auto dec = [&](const char* b) {
        return tline{"00:" + at(3) + " known_loop+3         05        dec  b", b, 2};
    };
    const auto jr = [&](const char* b, int units) {
        return tline{"00:" + at(4) + " known_loop+4         20 FC     jr   nz," + at(2), b, units};
    };
    const tline expected[] = {
        {"00:" + at(0) + " known_loop           06 03     ld   b,03", "", 4},
        load,
        dec("03"),
        jr("02", 6),
        load,
        dec("02"),
        jr("01", 6),
        load,
        dec("01"),
        jr("00", 4),
        {"00:" + at(6) + " known_loop+6         C9        ret", "00", 8},
    };
    const auto clock = [](const std::string& l) {
        return std::stoul(l.substr(l.find("CLK=") + 4), nullptr, 16);
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_TRUE(lines[i].starts_with(expected[i].start));
        if (!expected[i].b.empty()) {
            EXPECT_NE(lines[i].find(" BC=" + expected[i].b), std::string::npos);
        }
        EXPECT_EQ(clock(lines[i + 1]) - clock(lines[i]), unsigned(expected[i].units));
    }
    // The flags column follows dec b: zero set after the last one.
    EXPECT_NE(lines[9].find(" F=Z"), std::string::npos);
}

TEST(HeadlessDebugger, AnOamDmaWindowOpenAtAStopStaysOpen) {
    yubtest::ttempdir dir;
    // Copies "ldh (46),a; ld a,(c000); jr $" to 0xFF80 and runs it with A = 0xC0: the read of
    // 0xC000 comes while the transfer holds the bus.
    const std::vector<uint8_t> hram = {0xE0, 0x46, 0xFA, 0x00, 0xC0, 0x18, 0xFE};
    std::vector<uint8_t> program = {0x21, 0x63, 0x01, 0x11, 0x80, 0xFF, 0x06, uint8_t(hram.size()),
                                    0x2A, 0x12, 0x13, 0x05, 0x20, 0xFA, 0x3E, 0xC0,
                                    0xC3, 0x80, 0xFF};
    program.resize(0x13, 0x00); // the routine's bytes at 0x0163
    program.insert(program.end(), hram.begin(), hram.end());
    const auto rom = homebrew(dir, program);
    const std::string script = "continue\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    for (const char* model : {"dmg", "cgb"}) {
        // Straight, and with a stop on the write that opens the window: the same bad access.
        for (const bool stop : {false, true}) {
            std::vector<std::string> args = {rom.string(), "--model",  model,   "--frames",
                                             "2",          "--checks", "oamdma"};
            if (stop) args.insert(args.end(), {"--break", "ff80", "--script", file.string()});
            const auto r = runheadless(dir, args);
            const auto stops = outlines(r.out, "stop: ");
            ASSERT_EQ(stops.size(), stop ? 2u : 1u) << model << "\n" << r.out;
            EXPECT_EQ(stops.back(), "stop: bad memory access during OAM DMA at FF82, access C000") << model;
        }
    }
}

TEST(SdccGame, TheTraceLogOfARangeHoldsOnlyThatRange) {
    NEED_SDCC_GAME();
    yubtest::ttempdir dir;
    const fs::path log = dir.path / "trace.txt";
    const std::string loop = addressof("known_loop");
    const auto r = runheadless(dir, {sdccgame.string(), "--frames", "3", "--trace", log.string(),
                                     "--trace-range", "known_loop-known_loop+6"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(readtext(log));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The loop runs once, at start-up: its eleven instructions and nothing else.
    ASSERT_EQ(lines.size(), 11u) << readtext(log);
    for (const std::string& l : lines) EXPECT_TRUE(l.starts_with("00:0" + loop.substr(1, 2))) << l;
    EXPECT_NE(lines.back().find(" ret "), std::string::npos) << lines.back();
}

// --- the history: --rewind and the script's back, runback, backframe -------------------------------

// A cartridge (MBC1 with RAM) whose program counts in B and writes the count to work RAM and to
// cartridge RAM, and whose picture and sound move with it: every frame leaves another machine.
std::vector<uint8_t> counter() {
    auto rom = carttest::makerom(0x03, 0x00, 0x02);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0150
    const uint8_t code[] = {
        0x3E, 0x0A, 0xEA, 0x00, 0x00, // 0150 RAM on
        0x3E, 0x80, 0xE0, 0x26,       // 0155 sound on
        0x3E, 0xF0, 0xE0, 0x12,       // 0159 channel 1 loud
        0x04,                         // 015D inc b
        0x78,                         // 015E ld a,b
        0xEA, 0x00, 0xC0,             // 015F ld (C000),a
        0xEA, 0x00, 0xA0,             // 0162 ld (A000),a
        0xE0, 0x43,                   // 0165 ldh (43),a (scroll)
        0xE0, 0x13,                   // 0167 ldh (13),a (pitch)
        0x3E, 0x87, 0xE0, 0x14,       // 0169 trigger
        0x18, 0xEE,                   // 016D jr 015D
    };
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

// Everything a run shows of the machine at its end: the lines, and the files it writes.
struct tshown {
    trun run;
    std::string state, screenshot, sram;
};

tshown showend(const yubtest::ttempdir& dir, const fs::path& rom, std::vector<std::string> extra) {
    const std::string state = (dir.path / "end.sn1").string(), shot = (dir.path / "end.png").string(),
                      sram = (dir.path / "end.sav").string();
    std::vector<std::string> args = {rom.string(),   "--regs", "--peek",       "C000:2",
                                     "--peek",       "FF40:C", "--save-state", state,
                                     "--screenshot", shot,     "--dump-sram",  sram};
    args.insert(args.end(), extra.begin(), extra.end());
    tshown s;
    s.run = runheadless(dir, args);
    s.state = readtext(state), s.screenshot = readtext(shot), s.sram = readtext(sram);
    return s;
}

TEST(HeadlessRewind, ShowsTheMachineThatRanNMinusMFramesBitForBit) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("counter.gb", counter());
    for (const char* interval : {"1", "6"}) {
        SCOPED_TRACE(interval);
        const tshown straight = showend(dir, rom, {"--frames", "140"});
        ASSERT_EQ(straight.run.status, 0) << straight.run.err;
        const tshown back = showend(
            dir, rom,
            {"--frames", "200", "--rewind", "60", "--setting", std::string("RewindInterval=") + interval});
        ASSERT_EQ(back.run.status, 0) << back.run.err;
        EXPECT_NE(back.run.out.find("rewound: 60 frames\n"), std::string::npos) << back.run.out;
        EXPECT_EQ(outlines(back.run.out, "regs: "), outlines(straight.run.out, "regs: "));
        EXPECT_EQ(outlines(back.run.out, "peek "), outlines(straight.run.out, "peek "));
        EXPECT_EQ(outlines(back.run.out, "frames: "), outlines(straight.run.out, "frames: "));
        EXPECT_TRUE(back.state == straight.state) << "the state files differ";
        EXPECT_TRUE(back.screenshot == straight.screenshot) << "the pictures differ";
        EXPECT_TRUE(back.sram == straight.sram) << "the cartridge RAM differs";
        EXPECT_FALSE(straight.sram.empty());
    }
}

TEST(HeadlessRewind, SaysWhenItCannotGoBack) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("counter.gb", counter());
    // A budget of 1 MiB holds far fewer than 5000 frames of this program's history.
    auto r = runheadless(dir, {rom.string(), "--frames", "6000", "--rewind", "5000", "--setting",
                               "RewindBudget=1", "--setting", "RewindInterval=1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--rewind: the history reaches "), std::string::npos) << r.err;
    r = runheadless(dir, {rom.string(), "--frames", "10", "--rewind", "5", "--setting", "Rewind=0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the history is switched off (setting Rewind=0)"), std::string::npos) << r.err;
    EXPECT_EQ(yubtest::errorof([] {
                  parse({"a.gb", "--frames", "10", "--rewind", "11"});
              }),
              "--rewind: more frames than --frames runs");
    EXPECT_EQ(yubtest::errorof([] {
                  parse({"a.gb", "--rewind", "1", "--listen", "0"});
              }),
              "--rewind: linked play cannot rewind");
}

TEST(HeadlessRewind, TheScriptStepsAndRunsBackToEarlierStops) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("counter.gb", counter());
    // Stops at the write to C000 in frame 2, steps on, then goes back over the same ground.
    const std::string script =
        "continue\ncontinue\nregs\nstep\nregs\nstep\nregs\nstep\nregs\n"
        "back\nregs\nback\nregs\nrunback\nregs\nrunback\nregs\nbackframe\nregs\nquit\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const auto r =
        runheadless(dir, {rom.string(), "--frames", "4", "--break", "015F", "--script", file.string()}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto regs = outlines(r.out, "regs: ");
    const auto stops = outlines(r.out, "stop: ");
    ASSERT_EQ(regs.size(), 9u) << r.out;
    // regs[0] at the third hit of 015F, [1] at 0162, [2] at 0165, [3] at 0167.
    EXPECT_NE(regs[1].find("PC=0162"), std::string::npos) << regs[1];
    EXPECT_EQ(regs[4], regs[2]) << "one step back from 0167 is 0165 as it was";
    EXPECT_EQ(regs[5], regs[1]) << "and one more is 0162";
    // Run back: to the last hit before the place, the one the steps began at, then the pass
    // before (B one less); back to frame start goes to the program's entry, where frame 0 began.
    ASSERT_EQ(stops.size(), 11u) << r.out;
    EXPECT_EQ(stops[6], "stop: step back at 0165");
    EXPECT_EQ(stops[7], "stop: step back at 0162");
    EXPECT_EQ(stops[8], "stop: breakpoint at 015F");
    EXPECT_EQ(regs[6], regs[0]);
    EXPECT_EQ(stops[9], "stop: breakpoint at 015F");
    EXPECT_NE(regs[7].find("BC=02"), std::string::npos) << regs[7];
    EXPECT_NE(regs[0].find("BC=03"), std::string::npos) << regs[0];
    EXPECT_EQ(stops[10], "stop: frame start at 0100");
    EXPECT_NE(regs[8].find("PC=0100"), std::string::npos) << regs[8];
}

TEST(HeadlessRewind, RunBackWithNoEarlierStopEndsAtTheStartOfTheHistory) {
    yubtest::ttempdir dir;
    const auto rom = dir.file("counter.gb", counter());
    const std::string script = "runback\nregs\nquit\n";
    const auto file = dir.file("s.txt", std::vector<uint8_t>(script.begin(), script.end()));
    const auto r =
        runheadless(dir, {rom.string(), "--frames", "4", "--break", "015F", "--script", file.string()}, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto stops = outlines(r.out, "stop: ");
    ASSERT_EQ(stops.size(), 2u) << r.out;
    EXPECT_EQ(stops[1], "stop: start of history at 0100") << r.out;
}

// A program that keeps writing a pseudo-random sequence over all of work RAM: every frame leaves
// a machine far from the one before, so the history fills its budget quickly.
std::vector<uint8_t> noisewriter() {
    auto rom = carttest::makerom(0x00, 0x00, 0x00);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01}; // NOP; JP 0150
    const uint8_t code[] = {
        0x21, 0x00, 0xC0, // 0150 ld hl,C000
        0x7B,             // 0153 ld a,e
        0x07,             // 0154 rlca
        0xAA,             // 0155 xor d
        0x85,             // 0156 add a,l
        0x5F,             // 0157 ld e,a
        0x14,             // 0158 inc d
        0x22,             // 0159 ld (hl+),a
        0x7C,             // 015A ld a,h
        0xFE, 0xE0,       // 015B cp E0
        0x20, 0xF4,       // 015D jr nz,0153
        0x18, 0xEF,       // 015F jr 0150
    };
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    std::copy(std::begin(code), std::end(code), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

// The peak memory (KiB) of a yub-headless run.
long headlesspeakkib(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(YUB_HEADLESS)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (std::freopen("/dev/null", "w", stdout) && std::freopen("/dev/null", "w", stderr))
            ::execv(YUB_HEADLESS, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Ten minutes of play (36 000 frames) of a program that changes all of its RAM: with the history
// kept in a budget of 8 MiB, the program's peak memory stays under the budget plus what it needs
// without the history.
TEST(HeadlessRewind, TenMinutesOfPlayStayInTheMemoryBudget) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory makes peak memory meaningless";
#endif
    yubtest::ttempdir dir;
    const auto rom = dir.file("noise.gb", noisewriter());
    const long plain = headlesspeakkib({rom.string(), "--frames", "36000"});
    const long kept = headlesspeakkib({rom.string(), "--frames", "36000", "--history", "--setting",
                                       "RewindBudget=8", "--setting", "RewindInterval=1"});
    ASSERT_GT(plain, 0);
    ASSERT_GT(kept, 0);
    std::printf("[ measured ] peak memory %ld KiB without history, %ld KiB with a budget of 8 MiB\n", plain,
                kept);
    EXPECT_LE(kept, plain + 8 * 1024);
    // And the budget is used: the history holds more than a few frames.
    const auto r = runheadless(dir, {rom.string(), "--frames", "36000", "--history", "--bench", "--setting",
                                     "RewindBudget=8", "--setting", "RewindInterval=1"});
    const auto line = outlines(r.out, "history: ");
    ASSERT_EQ(line.size(), 1u) << r.out;
    std::printf("[ measured ] %s\n", line[0].c_str());
    long snapshots = 0, kib = 0;
    ASSERT_EQ(
        std::sscanf(line[0].c_str(), "history: %ld snapshots over %*d frames, %ld KiB", &snapshots, &kib), 2);
    EXPECT_GT(snapshots, 100);
    EXPECT_LT(snapshots, 36000) << "the budget dropped none";
    EXPECT_LE(kib, 8 * 1024);
    EXPECT_GT(kib, 6 * 1024) << "the budget is used";
}
