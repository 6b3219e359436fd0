// The driver's commands around the run: loading and closing ROMs, reset, applying settings, and
// building the video and sound outputs.
#include "cart/cart.h"
#include "cart/romload.h"
#include "cart/savefile.h"
#include "cart/softpatch.h"
#include "core/waitloop.h"
#include "driver/mainloop.h"
#include "link/gblinksocket.h"
#include "output/gfxregistry.h"
#include "sound/soundoutput.h"
#include "sound/wavoutput.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace yub {

namespace fs = std::filesystem;

namespace {

// The battery and state files' directory and name without extension. A relative "SaveRamDir" is
// taken in the program's folder, where the start-up check looks for it, not in the current folder.
std::string basepathfor(const std::string& rom, const std::string& saveramdir, const fs::path& programdir) {
    fs::path p = saveramdir.empty() ? fs::path(rom).replace_extension()
                                    : batterybasename(fs::path(rom), saveramdir, programdir);
    std::error_code ec;
    if (p.is_relative()) p = fs::absolute(p, ec);
    return p.string();
}

// The size and rate settings of full-screen mode are texts; anything but a positive number is 0.
int32_t settingnumber(const std::string& text) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && v > 0 && v <= 100000 ? int32_t(v) : 0;
}

} // namespace

int32_t bitsperpixel(int32_t bppsetting) {
    if (bppsetting >= 1 && bppsetting <= 4) return bppsetting * 8;
    return bppsetting > 7 ? bppsetting : 0;
}

tsoundformat soundformat(const tdriversettings& s) {
    tsoundformat f;
    // Values from a hand-edited file or the command line that no sound device takes are brought
    // into range instead of reaching a division or an allocation.
    f.samplerate = std::isfinite(s.Samplerate) ? std::clamp(s.Samplerate, 8000.0, 192000.0) : 44100.0;
    f.pagesize = int(std::lround(f.samplerate / std::clamp(s.SoundBufSize, 1, 1000)));
    f.pagecount = std::clamp(s.SoundPages, 2, 64);
    f.pagesahead = std::clamp(s.SoundPagesAhead, 0, f.pagecount - 1);
    return f;
}

bool tmainloop::loadrom(const std::string& path, bool reset, bool quiet) {
    return loadromchecked(path, reset, quiet) == 1;
}

int tmainloop::loadromchecked(const std::string& path, bool reset, bool quiet) {
    std::string messages;
    std::unique_ptr<tcartmbcbase> cart;
    const bool named = !patchfile.empty() && path == patchedrom;
    const fs::path patch = named ? fs::path(patchfile) : patchbeside(path);
    try {
        cart = loadromfile(path, messages, &settings.cart, nullptr, patch);
    } catch (const std::exception& e) {
        messages += e.what();
    }
    if (!cart) {
        if (!quiet) window.messagebox(messages, "loading rom failed", mb_ok);
        return 0;
    }
    if (expectmd5) {
        // A state names its ROM by digest: another dump or a patched ROM is the user's choice.
        tmd5cache fresh;
        const std::string digest = digesttext(fresh.get(cart.get()));
        if (digest != digesttext(expectedmd5)) {
            const int answer =
                window.messagebox("hash of loaded rom (" + digest + ") differs from expected hash (" +
                                      digesttext(expectedmd5) + "), use loaded rom?",
                                  "warning", mb_yesnocancel);
            if (answer == id_cancel) return 0;
            if (answer == id_no) return 2;
        }
    }
    const bool wouldnotwork =
        messages.find("This rom would not work on a real gameboy.") != std::string::npos;
    if (!messages.empty() &&
        (settings.cart.LoadRomWarnings || (settings.cart.LoadRomErrors && wouldnotwork)) &&
        window.messagebox(messages, "loading rom succeeded with warnings", mb_okcancel) == id_cancel)
        return 0;
    tcartmbcbase* c = cart.get();
    demo_ = false;
    // Breakpoints belong to a program: another ROM file starts without them.
    if (path != rompath_) debugger_->deleteall();
    debugger_->rommodified = false;
    // The old cartridge's files are written before the new one reads its own: reloading the same
    // ROM must find what was just saved.
    // The patches come out of the old image before it goes; its list is kept in its file.
    cheats_->setrom({}, settings.CheatAutoSave);
    reportsave(gb->takecart()->savesav(), false);
    gb->attachcart(std::move(cart));
    // States record the image as loaded, not as the cheats patch it: one saved with a Game Genie
    // code on loads again with the code off.
    md5cache.takeasloaded(gb->cart());
    stateslot = 1;
    rompath_ = path;
    // A patched game is another game: with a patch of its own name, its files take that name.
    gamefile_ = named ? patchfile : path;
    savebasepath_ = basepathfor(gamefile_, settings.cart.SaveRamDir, programdir);
    openbattery(*c);
    notebatterysaved();
    window.addrecent(path);
    updatecaption();
    if (reset) resetgb(false, true);
    reloadsymbols();
    debugger_->applyexceptionsettings();
    cheats_->setrom(savebasepath_, settings.CheatAutoSave);
    if (cheats_->anyenabled()) showmessage("cheats active");
    return 1;
}

// The exception checks and debug message switches as the options dialog set them.
void tmainloop::applydebugsettings() {
    tdebugsettings& d = debugger_->settings;
    d.DebugEcho = settings.DebugEcho, d.DebugSramBreak = settings.DebugSramBreak;
    d.DebugVRAMbreak = settings.DebugVRAMbreak, d.DebugMBCaddr = settings.DebugMBCaddr;
    d.DebugWRAMbreak = settings.core.DebugWRAMbreak, d.DebugHaltBugBreak = settings.DebugHaltBugBreak;
    d.DebugDisableLCD = settings.DebugDisableLCD, d.DebugSgbStartBreak = settings.DebugSgbStartBreak;
    d.DebugOAMDMABreak = settings.DebugOAMDMABreak, d.DebugSrcBrk = settings.DebugSrcBrk;
    d.DebugInc16OAMBreak = settings.DebugInc16OAMBreak, d.DebugMsgFile = settings.DebugMsgFile;
    d.DebugMsgFileTS = settings.DebugMsgFileTS, d.DebugMsgWindow = settings.DebugMsgWindow;
    debugger_->applyexceptionsettings();
}

void tmainloop::disabledebugmode() {
    for (bool* b : {&settings.DebugHaltBugBreak, &settings.DebugVRAMbreak, &settings.core.DebugWRAMbreak,
                    &settings.DebugSramBreak, &settings.DebugMBCaddr, &settings.DebugInc16OAMBreak,
                    &settings.DebugDisableLCD, &settings.DebugEcho, &settings.DebugSgbStartBreak,
                    &settings.DebugSrcBrk, &settings.DebugOAMDMABreak, &settings.DebugMsgFile,
                    &settings.DebugMsgWindow, &settings.DebugMsgFileTS})
        *b = false;
    debugger_->disableall();
    debugger_->disableallaccess();
    applydebugsettings();
}

bool tmainloop::reloadsymbols() {
    // SDCC's debug file and linker symbols (".cdb", ".noi") come with the ".sym", when there.
    loaddebuginfobeside(debugger_->debuginfo, rompath_);
    return loadsymbolsbeside(debugger_->symbols, rompath_, debugger_->view.romsize());
}

void tmainloop::openbattery(tcartmbcbase& cart) {
    // The RAM exists only after the first init, so the battery file is read after it.
    cart.setsavename(savebasepath_);
    cart.init();
    if (cart.loadsav() != 0 && cart.battery && cart.hasbatterydata())
        window.messagebox("Failed to open sav file for write. To save your progress, set the save dir to a "
                          "writeable dir.",
                          "warning", mb_ok);
}

namespace {
// The battery-backed RAM of the cartridge, or nothing for one without.
std::pair<const uint8_t*, size_t> batteryram(tcart* cart) {
    auto* c = dynamic_cast<tcartmbcbase*>(cart);
    if (!c || !c->battery || !c->hasbatterydata() || c->ramsize == 0) return {nullptr, 0};
    return {c->ram(), std::min<size_t>(c->ramsize, c->savelength())};
}
} // namespace

void tmainloop::notebatterysaved() {
    const auto [ram, n] = batteryram(gb->cart());
    battery_.saved.assign(ram, ram + n);
    battery_.seen = battery_.saved;
    battery_.changedfor = 0;
}

void tmainloop::watchbattery() {
    const auto image = batteryram(gb->cart());
    const uint8_t* ram = image.first;
    const size_t n = image.second;
    if (n == 0) return;
    auto holds = [&](const std::vector<uint8_t>& v) {
        return v.size() == n && std::memcmp(ram, v.data(), n) == 0;
    };
    const bool still = holds(battery_.seen);
    if (!still) battery_.seen.assign(ram, ram + n);
    if (holds(battery_.saved)) {
        battery_.changedfor = 0;
        return;
    }
    // Games write their saves in bursts: wait for a look that finds nothing new since the one
    // before, but not longer than a few seconds while the RAM keeps changing.
    if (!still && ++battery_.changedfor < 5) return;
    const std::string error = gb->cart()->savesav();
    reportsave(error, true);
    if (error.empty()) notebatterysaved();
}

void tmainloop::reportsave(const std::string& error, bool periodic) {
    // A periodic save that keeps failing the same way says so once; the save that ends a
    // cartridge's life always tells.
    if (!error.empty() && (!periodic || error != lastsaveerror_)) window.messagebox(error, "error", mb_ok);
    lastsaveerror_ = error;
}

bool tmainloop::rundemo(std::span<const uint8_t> image) {
    std::string messages;
    auto cart = loadromimage(image.data(), image.size(), messages, &settings.cart);
    if (!cart) return false;
    tcartmbcbase* c = cart.get();
    if (!rompath_.empty()) debugger_->deleteall();
    debugger_->rommodified = false;
    closerom();
    gb->attachcart(std::move(cart));
    demo_ = true;
    // No save name: a cartridge without one neither reads nor writes a battery file.
    c->init();
    notebatterysaved();
    debugger_->symbols.clear();
    debugger_->debuginfo.clear();
    resetgb(false, true);
    updatecaption();
    return true;
}

void tmainloop::closerom() {
    cheats_->setrom({}, settings.CheatAutoSave);
    reportsave(gb->takecart()->savesav(), false);
    md5cache.clear();
    demo_ = false;
    rompath_.clear();
    savebasepath_.clear();
    updatecaption();
}

void tmainloop::resetgb(bool recreatecart, bool forceapply) {
    if (!programloaded() || resetting) return;
    resetting = true;
    if (recreatecart) {
        // A fresh cartridge from the image in memory, so mapper state is as at power-on, keeping
        // the battery RAM the game has written.
        if (auto* old = dynamic_cast<tcartmbcbase*>(gb->cart())) {
            std::string messages;
            auto fresh = loadromimage(old->rom(), old->romsize, messages, &settings.cart);
            if (fresh) {
                tcartmbcbase* f = fresh.get();
                const std::unique_ptr<tcart> kept = gb->takecart();
                reportsave(kept->savesav(), false);
                gb->attachcart(std::move(fresh));
                md5cache.carryto(gb->cart());
                openbattery(*f);
                // What the machine had is the truth, also where the file could not be written.
                f->takebatteryfrom(*old);
                notebatterysaved();
            }
        }
    }
    gb->settings = settings.core;
    // A reset starts the two-phase SGB border start from its beginning.
    sgb_.restartarmed = false;
    sgbcaptureframes = 0;
    gb->poweron();
    afterreset();
    if (forceapply || settings.RecordMovie || settings.RecordAVI || settings.WavFileOut || settings.Outchan)
        applysettings(false);
    joysleep_.skip(3);
    resetting = false;
}

void tmainloop::applysettings(bool firsttime) {
    if (applying) return;
    applying = true;
    applydebugsettings();
    sound.highquality = settings.SQWave;
    sound.ch3cachecap = settings.CH3CacheCap && !settings.WavFileOut;
    draw.lcdcolors = settings.LCDcolors;
    draw.spritelimit = settings.SpriteLimit;
    draw.sgbnocolors = settings.SGBnocolors;
    draw.scheme.colors = settings.colors;
    draw.scheme.lcdoff = parsereflectorcolor(settings.ReflectorColor);
    sgb_.showborder = (settings.Border == 1 || settings.Border == 2) && !settings.DebugScreen;
    sgb_.nocolours = settings.SGBnocolors;
    draw.chooselinedrawer();
    if (!gb->model.gbcmode && !gb->model.gbcboot) draw.setdmgcolors();
    refreshsgb();
    colors.gamma = settings.Gamma;
    colors.saturation = settings.ColorSaturation;
    colors.whitepoint = uint32_t(settings.ColorWhitepoint) & 0xFFFFFF;
    colors.buildcolortables();
    link().remotejoy = settings.RemoteJoy;
    link().autolistensetting = settings.LinkAutoListen;
    gb->settings.EmulateHaltBug = settings.core.EmulateHaltBug;
    gb->settings.JoyRandom = settings.core.JoyRandom;
    gb->settings.WaitloopDetect = settings.core.WaitloopDetect;
    gb->waitloop().reset(); // switched off, nothing found before stays in use
    rewinder_->setenabled(settings.Rewind);
    rewinder_->history.setlimits({settings.RewindInterval, size_t(std::max(settings.RewindBudget, 1)) << 20});
    updatecaption();
    if (!rompath_.empty()) {
        savebasepath_ = basepathfor(gamefile_, settings.cart.SaveRamDir, programdir);
        gb->cart()->setsavename(savebasepath_);
    }
    sound.setmastervolume(std::clamp(settings.Volume, 0, 100));
    restartsound(true);
    framesshown = framesemulated = 0;
    setsoundchannels(0, false);
    loadborder();
    window.adjustsize(firsttime);
    applying = false;
}

void tmainloop::loadborder() {
    const int32_t oldw = screenwidth(), oldh = screenheight();
    border_.reset();
    sgbborder_ = wantsgbborder();
    // "Border" 2 and 3 take a picture file (2 gives way to the Super Game Boy's own border).
    if (sgbborder_) {
        border_ = sgb_.borderpicture();
    } else if (settings.Border > 1 && !(gb->model.sgbmode && settings.Border == 2)) {
        const bool colour = gb->model.gbcmode || (gb->model.sgbmode && settings.SGBnocolors);
        fs::path file =
            colour && !settings.BackgroundGBC.empty() ? settings.BackgroundGBC : settings.Background;
        if (!file.empty() && file.is_relative() && !programdir.empty()) file = programdir / file;
        // A picture that cannot be read means no border, without a word.
        if (!file.empty()) border_ = readborderbmp(file);
    }
    // The output is made again at the new size; at start-up the run makes it.
    if ((screenwidth() != oldw || screenheight() != oldh) && output_ && output_->outputname() != "null")
        initgraphics();
    borderrepaint = output_ ? output_->numpages() : 1;
}

void tmainloop::drawborder() {
    tgfxwrap* o = pal.gfx;
    if (!border_ || !o || !o->surface || o->bytesperpixel < 2) return;
    const tborderpicture& b = *border_;
    const auto channel = [](uint32_t c, int32_t bits, int32_t shift) {
        return bits <= 0 ? 0u : (c >> (8 - std::min(bits, 8))) << shift;
    };
    for (int32_t y = 0; y < b.height && y < o->height; ++y) {
        uint8_t* row = o->surface + ptrdiff_t(y) * o->pitch;
        const bool gamerow = y >= b.y && y < b.y + 144;
        for (int32_t x = 0; x < b.width && x < o->width; ++x) {
            if (gamerow && x >= b.x && x < b.x + 160) {
                x = b.x + 159; // the game's picture is drawn there
                continue;
            }
            const uint32_t c = b.at(x, y);
            const uint32_t v = channel((c >> 16) & 0xFF, o->redbits, o->redshift) |
                               channel((c >> 8) & 0xFF, o->greenbits, o->greenshift) |
                               channel(c & 0xFF, o->bluebits, o->blueshift);
            std::memcpy(row + ptrdiff_t(x) * o->bytesperpixel, &v, size_t(o->bytesperpixel));
        }
    }
}

void tmainloop::initgraphics() {
    const double c = settings.Speed * double(gbframerate);
    const double r = window.refreshrate();
    refreshrate = r;
    const bool match = vsyncratematches(c, r);
    bool want = false;
    vsyncfailure = vsync_noerror;
    switch (settings.VSync) {
        case 0:
        case 6:
            want = match;
            if (!match) vsyncfailure = vsync_ratemismatch;
            break;
        case 4: vsyncfailure = vsync_disabled; break;
        default: want = true; break;
    }
    const bool doubler = !settings.Doubler.empty() && settings.Doubler != "off";
    // With a border picture the screen is the picture and the game sits in it.
    const int32_t screenw = screenwidth(), screenh = screenheight();
    tgfxwraphelper h;
    h.windowwidth = doubler ? 2 * screenw : screenw;
    h.windowheight = doubler ? 2 * screenh : screenh;
    h.bpp = bitsperpixel(settings.bpp);
    h.fullscreen = fullscreen;
    h.stretchfilter = settings.DDrawBB == 0; // 0 "blurry", 1 "blocky"
    h.integerscale = settings.IntegerScale;
    h.vsync = want;
    h.nosleep = !settings.Sleep;
    h.refreshrate = want && match ? r : settingnumber(settings.DDrawFSHz);
    h.retry = fullscreen;
    h.backbuffers = settings.TripleBuffer ? 2 : 1;
    h.chosen = settings.GfxOut == "auto" ? nullptr : findgfxclass(gfxoutputs(), settings.GfxOut);
    h.prepare = [this](tgfxwrap& o) { window.preparegfx(o); };

    if (pal.inframe) pal.frameend();
    pal.gfx = nullptr;
    output_.reset();
    std::unique_ptr<tgfxwrap> out = h.select();
    if (!out) {
        if (settings.DDrawWarning) window.messagebox(h.lasterror, "graphics initing error", mb_ok);
        auto null = std::make_unique<tgfxwrapnull>();
        null->setscreensize(doubler ? 2 * screenw : screenw, doubler ? 2 * screenh : screenh);
        null->init();
        out = std::move(null);
    }
    if (want && !out->vsyncactive()) vsyncfailure = vsync_unsupported;
    vsyncon = out->vsyncactive();
    vsynctimed = vsyncon && (settings.VSync == 5 || settings.VSync == 0);
    skipextra = computeskipextra(vsyncon, c, r, settings.MaxSkip);
    output_ = buildgfxchain(std::move(out), doubler ? settings.Doubler : std::string(), settings.Blend,
                            settings.VSync);
    pal.gfx = output_.get();
    pal.setscreensize(160, 144);
    pal.xpos = border_ ? border_->x : 0;
    pal.ypos = border_ ? border_->y : 0;
    pal.init();
    borderrepaint = output_->numpages();
    joysleepactive = settings.JoySleep > 0 && vsyncon && (!vsynctimed || c <= r);
    joysleep_.setvsync(r);
    vsynccheckstart = double(readclock());
    vsynccheckcount = 0;
    draw.invalidate();
}

void tmainloop::stopsound() {
    if (!soundout) return;
    sound.finish();
    sound.output = nullptr;
    soundout->shutdown();
    soundout->release();
    soundout = nullptr;
    sound.setup();
}

void tmainloop::restartsound(bool start) {
    stopsound();
    stoprecording();
    if (!start) return;
    startrecording();
    buildsound();
}

void tmainloop::buildsound() {
    // The output named by "SoundOut" alone, or every sound-card output in order. The null output
    // is no fallback for a card that failed: the user hears nothing either way, but the status says
    // why, and a WAV recording goes on taking the emulated sound.
    std::vector<const tsoundoutputclass*> candidates;
    if (const tsoundoutputclass* named = findsoundoutput(settings.SoundOut))
        candidates.push_back(named);
    else
        for (const auto& cls : soundoutputclasses())
            if (!settings.WaveOut || cls.name != "null") candidates.push_back(&cls);
    const std::string& record = recordname_;
    Tsoundoutputdiskwav* wavnow = nullptr; // the ones being tried
    taudiotrack* tracknow = nullptr;
    // The recordings' outputs: the WAV file, and the video recording's sound track.
    auto files = [&]() -> Tsoundoutput* {
        wavnow = nullptr;
        tracknow = nullptr;
        if (settings.WavFileOut) {
            wavnow = new Tsoundoutputdiskwav;
            wavnow->filename = record + ".wav";
            wavnow->removeifempty = true;
        }
        if (videorecording()) tracknow = new taudiotrack(*this);
        if (!wavnow || !tracknow) return wavnow ? static_cast<Tsoundoutput*>(wavnow) : tracknow;
        auto* both = new tsoundoutputgroup;
        both->add(wavnow);
        both->add(tracknow);
        return both;
    };
    // Hands out to the synthesis; false (out released) when it fails, the reason in failure.
    std::string failure; // the last candidate's
    auto start = [&](Tsoundoutput* out) {
        const tsoundformat format = soundformat(settings);
        out->samplerate = format.samplerate;
        out->bytespersample = settings.EightBits ? 1 : 2;
        out->channels = settings.SoundMono ? 1 : 2;
        out->pagecount = format.pagecount;
        out->pagesize = format.pagesize;
        try {
            sound.eventmode = out->istimed() && !settings.SoundNoTimed && !settings.Outchan;
            sound.pagesahead = format.pagesahead;
            sound.wavfileactive = settings.WavFileOut;
            sound.outchan = settings.Outchan;
            sound.recordprefix = record;
            // "Pitch" on: fewer samples per emulated second at a higher speed, so the music keeps
            // its tempo and rises in pitch; off, the speed factor leaves the pitch alone.
            sound.speed = settings.Pitch ? settings.Speed : 1.0;
            sound.output = out;
            sound.setup();
            // What the synthesis put ahead of a new output is no sound of the recording's time.
            if (wavnow) wavnow->markleadin();
            if (tracknow) tracknow->armed = true;
            soundout = out;
            soundenabled = true;
            return true;
        } catch (const std::exception& e) {
            sound.output = nullptr;
            out->release();
            failure = std::string("sound output: ") + e.what();
            return false;
        }
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
        Tsoundoutput* card = settings.WaveOut ? candidates[i]->create() : nullptr;
        Tsoundoutput* wav = files();
        Tsoundoutput* out = card ? card : wav;
        if (card && wav) {
            auto* group = new tsoundoutputgroup;
            group->add(card);
            group->add(wav);
            out = group;
        }
        if (!out) break;
        if (start(out)) {
            soundfailure.clear();
            return;
        }
        if (settings.DSoundWarning && i + 1 < candidates.size()) window.messagebox(failure, "error", mb_ok);
    }
    soundenabled = false;
    sound.output = nullptr;
    sound.setup();
    if (failure.empty()) return; // nothing is wanted
    // No sound device works (a machine without one, a device another program holds): the game plays
    // on silently, said once in the status, and the settings stay as the user made them, so a
    // later start where a device exists has sound again.
    if (failure != soundfailure) {
        soundfailure = failure;
        showmessage("no sound device, playing silently (" + failure + ")");
    }
    if (Tsoundoutput* wav = files()) start(wav);
}

} // namespace yub
