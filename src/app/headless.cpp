// yub-headless: runs a ROM without windows or sound devices, for tests, the conformance suite and
// benchmarks. No Qt, no SDL.
#include "app/headlessdebug.h"
#include "app/headlesslink.h"
#include "app/headlessoptions.h"
#include "app/headlesspicture.h"
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "cart/savefile.h"
#include "cart/softpatch.h"
#include "cheats/cheatlist.h"
#include "core/gb.h"
#include "dap/dapsession.h"
#include "rewind/rewinder.h"
#include "settings/settingstable.h"
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "sound/wavoutput.h"
#include "state/savestate.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace yub;

namespace {

// Stops at the first executed LD B,B, the usual end signal of test programs, and keeps the
// registers as they were at that instruction.
struct breakonldbb : tgbdebughooks {
    tgb* gb = nullptr;
    bool hit = false;
    cpustate regs;
    int breakcheck(std::string& description) override {
        if (hit || gb->cpu.clkopc != 0 || gb->debugread(currentaddress) != 0x40) return 0;
        description = "LD B,B";
        return 1;
    }
    void breakhandler(const std::string&) override {
        hit = true;
        regs = gb->cpu;
        gb->sched.debugstep = 0; // nothing more to watch: finish the frame at full speed
    }
};

// Takes the --setting options into the settings record. A test tool should not guess: a name that
// is not a setting, an unreadable number or a switch other than 0 or 1 ends the run.
std::string takesettings(tsettings& s, const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [key, value] : settings) {
        const tsettingentry* e = findsetting(key);
        if (!e) return "--setting: unknown setting " + key;
        if (e->type == tsettingtype::boolean && value != "0" && value != "1")
            return "--setting " + key + ": the value must be 0 or 1, not '" + value + "'";
        try {
            if (setsetting(s, *e, value) == tsetresult::badvalue)
                return "--setting " + key + ": unreadable number '" + value + "'";
        } catch (const tsettingerror& error) {
            return "--setting " + key + ": " + error.what();
        }
    }
    if (!(s.Samplerate >= 8000 && s.Samplerate <= 192000))
        return "--setting Samplerate: a rate from 8000 to 192000 is needed";
    return {};
}

void printtext(const char* prefix, const std::vector<uint8_t>& bytes) {
    std::string s = prefix;
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '\\')
            s += char(b);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            s += buf;
        }
    }
    std::printf("%s\n", s.c_str());
}

// Why no file can be created at path, or "" when one can: tried with a scratch file in the same
// folder, so that a long run does not end with nowhere to put its result.
std::string whynotwritable(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return "it is a folder";
    const int why = newfileerror(path);
    return why ? std::strerror(why) : std::string();
}

// The cartridge RAM as a battery file holds it: every bank, bank 0 first, however the program left
// the RAM-enable register (test programs switch the RAM off when they are done); no clock block.
std::vector<uint8_t> batteryimage(tcart* cart) {
    auto* mbc = dynamic_cast<tcartmbcbase*>(cart);
    if (!mbc || mbc->ramsize == 0) return {};
    return {mbc->ram(), mbc->ram() + mbc->ramsize};
}

int fail(const std::string& message) {
    std::fprintf(stderr, "yub-headless: %s\n", message.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    theadlessoptions o;
    try {
        o = parseheadlessoptions(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "yub-headless: %s\n%s", e.what(), headlessusage);
        return 2;
    }
    if (o.help) {
        std::printf("%s", headlessusage);
        return 0;
    }
    if (o.dap >= 0) {
        // The machine is the session's: the client's launch or attach request starts it.
        try {
            auto transport = tcptransport(uint16_t(o.dap), [](uint16_t port) {
                std::printf("dap: listening on %u\n", unsigned(port));
                std::fflush(stdout);
            });
            tdapsession session(*transport, {o.rom, o.model, o.settings});
            static volatile std::sig_atomic_t quit = 0;
            for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, [](int) { quit = 1; });
            session.quitflag = &quit;
            const int status = session.run();
            std::fflush(stdout);
            std::_Exit(status);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    if (!o.screenshot.empty() && !screenshotextensionok(o.screenshot))
        return fail("--screenshot: the file must end in .png or .bmp");
    if (!o.dumpsram.empty())
        if (const std::string why = whynotwritable(o.dumpsram); !why.empty())
            return fail("--dump-sram: cannot write " + o.dumpsram + ": " + why);
    theadlesspicture picture;

    tsettings settings;
    if (const std::string why = takesettings(settings, o.settings); !why.empty()) return fail(why);
    picture.draw.lcdcolors = settings.LCDcolors;
    picture.draw.spritelimit = settings.SpriteLimit;
    picture.draw.scheme.colors = settings.colors;
    picture.draw.scheme.lcdoff = parsereflectorcolor(settings.ReflectorColor);
    picture.draw.sgbnocolors = picture.sgb.nocolours = settings.SGBnocolors;
    picture.sgb.showborder = (settings.Border == 1 || settings.Border == 2) && !settings.DebugScreen;
    tcoresettings& core = settings.core;
    tcartsettings& cartsettings = settings.cart;
    const long samplerate = std::lround(settings.Samplerate);
    static const std::map<std::string, int> models = {{"auto", 3}, {"dmg", 0}, {"cgb", 1}, {"sgb", 2}};
    // --model decides unless it was left at auto beside a --setting SystemMode.
    const bool systemmodeset = std::any_of(o.settings.begin(), o.settings.end(), [](const auto& kv) {
        return findsetting(kv.first) == findsetting("SystemMode");
    });
    if (o.model != "auto" || !systemmodeset) core.SystemMode = cartsettings.SystemMode = models.at(o.model);
    // The uninitialised-RAM check needs the machine's tracking from power-on.
    tdebugsettings checks;
    for (const std::string& name : o.checks) enablecheck(checks, name);
    core.DebugWRAMbreak = core.DebugWRAMbreak || checks.DebugWRAMbreak;
    if (!o.bootrom.empty()) {
        if (!std::filesystem::is_regular_file(o.bootrom)) return fail("cannot read boot ROM " + o.bootrom);
        core.BootromEnabled = true;
        core.DmgBootRom = core.CgbBootRom = o.bootrom;
    }

    std::error_code ec;
    if (!std::filesystem::is_regular_file(o.rom, ec)) return fail("cannot read ROM " + o.rom);
    if (!o.patch.empty() && !std::filesystem::is_regular_file(o.patch, ec))
        return fail("cannot read patch " + o.patch);
    std::string messages;
    const std::filesystem::path patch = o.patch.empty() ? patchbeside(o.rom) : std::filesystem::path(o.patch);
    auto cart = loadromfile(o.rom, messages, &cartsettings, nullptr, patch);
    if (!cart) {
        for (auto& c : messages)
            if (c == '\r' || c == '\n') c = ' ';
        return fail("loading " + o.rom + " failed: " + messages);
    }
    // The loader's findings, as the window shows them before the run; the run goes on.
    const bool wouldnotwork =
        messages.find("This rom would not work on a real gameboy.") != std::string::npos;
    if (cartsettings.LoadRomWarnings || (cartsettings.LoadRomErrors && wouldnotwork)) {
        std::istringstream lines(messages);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) std::fprintf(stderr, "yub-headless: warning: %s\n", line.c_str());
        }
    }
    // Without --battery a test run touches no file beside the ROM.
    tcartmbcbase* mbc = cart.get();
    // A patch of its own name makes another game: its battery takes that name.
    const std::string& game = o.patch.empty() ? o.rom : o.patch;
    mbc->setsavename(o.battery ? batterybasename(std::filesystem::absolute(game, ec), "", {})
                               : std::filesystem::path());

    // The sound is synthesised as in normal play, into the null output (untimed: the run goes as
    // fast as the host allows) and, with --wav, into a WAV file beside it.
    tgbsoundyub sound;
    sound.highquality = settings.SQWave;
    sound.setmastervolume(settings.Volume); // the WAV sounds as the window's recording at that volume
    sound.pagesahead = 0; // nothing to keep ahead of; the file then holds exactly the emulated time
    auto* group = new tsoundoutputgroup;
    auto* null = new tsoundoutputnull;
    null->notiming = true;
    group->add(null);
    if (!o.wav.empty()) {
        auto* wav = new Tsoundoutputdiskwav;
        wav->filename = o.wav;
        group->add(wav);
        sound.wavfileactive = true;
    }
    group->samplerate = double(samplerate);
    group->bytespersample = 2;
    group->channels = 2;
    group->pagesize = int(std::lround(samplerate / 57.0));
    group->pagecount = 4;

    tgb gb;
    gb.settings = core;
    gb.attachcart(std::move(cart));
    if (o.battery) {
        // As the desktop program: the RAM exists after the first init, then the file is read.
        mbc->init();
        if (mbc->loadsav() != 0 && mbc->hasbatterydata())
            std::fprintf(stderr, "yub-headless: warning: the battery file %s.sav cannot be written\n",
                         mbc->savename.c_str());
    }
    gb.attachsound(&sound);
    gb.attachsgb(&picture.sgb);
    if (!o.nodraw) gb.attachrenderer(&picture.draw);
    gb.poweron();
    picture.afterpoweron(gb);
    sound.output = group;
    // A run that ends before its first frame gives the sound outputs back.
    const auto abandon = [&](const std::string& message) {
        sound.output = nullptr;
        group->release();
        return fail(message);
    };
    try {
        sound.setup();
    } catch (const std::exception& e) {
        return abandon(std::string("sound output: ") + e.what());
    }

    tmd5cache md5;
    const std::string romname = std::filesystem::path(o.rom).filename().string();
    if (!o.loadstate.empty()) {
        // After the sound output is set up: the state carries the sound's timing, which setting it
        // up would start afresh.
        std::string why;
        try {
            const tloadresult r = loadstatefile(
                o.loadstate, gb, md5, std::filesystem::absolute(o.rom, ec).string(), false, load_normal);
            if (r.result == 2) why = "the state belongs to another ROM: " + r.text;
            if (r.result == 3) why = r.text;
        } catch (const tstateerror& e) {
            why = e.what();
        }
        if (!why.empty()) return abandon("--load-state: " + why);
    }

    std::unique_ptr<theadlessdebugger> debugger;
    if (o.debugger()) {
        try {
            debugger = std::make_unique<theadlessdebugger>(gb, o);
        } catch (const std::exception& e) {
            return abandon(e.what());
        }
    }

    breakonldbb watcher;
    if (o.untilbreakpoint && !debugger) {
        watcher.gb = &gb;
        gb.attachdebugger(&watcher);
        gb.sched.debugstep = 1;
    }

    // Cheats as the desktop applies them: ROM patches now, RAM codes after every frame.
    tcheatlist cheats(gb);
    for (const std::string& code : o.cheats) {
        tcheat c;
        static_cast<tcheatcode&>(c) = *decodecode(code);
        c.enabled = true;
        if (const std::string why = cheats.add(c); !why.empty())
            return abandon("--cheat " + code + ": " + why);
    }

    std::unique_ptr<theadlesslink> link;
    if (!o.listen.empty() || !o.connect.empty()) {
        link = std::make_unique<theadlesslink>(gb, settings);
        if (const std::string why = link->start(o.listen, o.connect, o.linktimeout); !why.empty()) {
            link.reset();
            return abandon(why);
        }
    }

    // The history, kept when the run goes back (the desktop program keeps it while playing).
    trewinder rewinder(gb);
    if ((o.rewind || o.history || (debugger && debugger->goesback())) && !settings.Rewind)
        return abandon("the history is switched off (setting Rewind=0)");
    rewinder.setenabled(o.rewind || o.history || (debugger && debugger->goesback()));
    rewinder.history.setlimits({settings.RewindInterval, size_t(settings.RewindBudget) << 20});
    if (link) rewinder.setblocked(true, "linked play cannot rewind");
    if (debugger) rewinder.attachdebugger(&debugger->core);
    // A frame after its input: the machine's frame and what follows it here.
    rewinder.runframe = [&] {
        gb.runframe();
        cheats.applyramcodes();
        if (!o.nodraw) picture.draw.present();
        sound.frametick();
    };

    bool rewindshort = false;
    const auto start = std::chrono::steady_clock::now();
    long frames = 0, captureframes = 0;
    uint64_t framehash = 0xCBF29CE484222325ull;
    while (frames < o.frames) {
        rewinder.beginframe();
        // The two-phase start of a colour program with an SGB border gives up waiting for the
        // border after 400 frames, as the desktop program does.
        if (gb.model.sgbmode && picture.sgb.restartarmed && ++captureframes >= 400) {
            captureframes = 0;
            gb.poweron();
        }
        rewinder.frameinput();
        gb.runframe();
        // Gone back in the debugger: the frame was left, and the history replayed the machine to
        // the place (its frame has run on from there, with what follows it).
        if (rewinder.afterframe()) {
            frames = long(rewinder.frame());
            if (watcher.hit || (debugger && debugger->ended())) break;
            continue;
        }
        cheats.applyramcodes();
        if (!o.nodraw) picture.draw.present();
        if (o.hash) framehash = picture.hashframe(framehash);
        sound.frametick();
        if (link) link->frame();
        ++frames;
        if (watcher.hit || (debugger && debugger->ended())) break;
    }
    if (o.rewind) {
        const int64_t gone = rewinder.rewind(o.rewind);
        std::printf("rewound: %lld frames\n", (long long)gone);
        if (gone < o.rewind) {
            std::fprintf(stderr, "yub-headless: --rewind: the history reaches %lld frames back\n",
                         (long long)gone);
            rewindshort = true;
        }
        frames -= long(gone);
    }
    if (link) link->finish(frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sound.finish();
    group->shutdown();
    sound.output = nullptr;
    group->release();

    if (debugger && debugger->ldbbhit()) {
        watcher.hit = true;
        watcher.regs = debugger->endregisters();
    }
    if (watcher.hit) std::printf("breakpoint: PC=%04X\n", watcher.regs.PC);
    if (o.serial) printtext("serial: ", gb.serialsent);
    if (o.regs) {
        const cpustate& r = watcher.hit                     ? watcher.regs
                            : debugger && debugger->ended() ? debugger->endregisters()
                                                            : gb.cpu;
        std::printf("%s\n", registerline(r).c_str());
    }
    for (const auto& [address, length] : o.peeks) {
        std::string line;
        char buf[16];
        std::snprintf(buf, sizeof buf, "peek %04X:", address);
        line = buf;
        for (uint32_t i = 0; i < length; ++i) {
            std::snprintf(buf, sizeof buf, " %02X", gb.debugread(uint16_t(address + i)));
            line += buf;
        }
        std::printf("%s\n", line.c_str());
    }
    std::printf("frames: %ld\n", frames);
    if (o.hash) std::printf("hash: frames=%016llx clock=%u\n", (unsigned long long)framehash, gb.clock());
    if (!o.dumpsram.empty()) {
        const auto ram = batteryimage(gb.cart());
        if (!writefileatomic(o.dumpsram, ram.data(), ram.size()))
            return fail("--dump-sram: cannot write " + o.dumpsram);
    }
    std::string stateerror;
    if (!o.savestate.empty()) {
        try {
            savestatefile(o.savestate, gb, md5, romname);
        } catch (const tstateerror& e) {
            stateerror = e.what();
        }
    }
    const std::string batteryerror = o.battery ? gb.takecart()->savesav() : std::string();
    if (!o.screenshot.empty()) {
        if (o.nodraw) return fail("--screenshot needs drawing (without --no-draw)");
        try {
            picture.save(o.screenshot);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
    if (std::string traceerror; debugger && !debugger->finish(traceerror)) return fail(traceerror);
    if (o.bench) {
        const double fps = seconds > 0 ? frames / seconds : 0;
        std::printf("fps: %.1f realtime: %.2f\n", fps, fps / 59.7275);
        if (rewinder.enabled())
            std::printf("history: %zu snapshots over %lld frames, %zu KiB\n", rewinder.history.snapshots(),
                        (long long)rewinder.reach(), rewinder.history.bytes() >> 10);
    }
    if (!stateerror.empty()) {
        std::fprintf(stderr, "yub-headless: --save-state: %s\n", stateerror.c_str());
        return 1;
    }
    if (!batteryerror.empty()) {
        std::fprintf(stderr, "yub-headless: %s\n", batteryerror.c_str());
        return 1;
    }
    if (rewindshort) return 1;
    return o.failonstop && debugger && debugger->anystop() ? 1 : 0;
}
