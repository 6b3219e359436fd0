// The run loop: one iteration per emulated frame, the pacing that holds emulated time to real time,
// the pause loop and the caption.
#include "driver/mainloop.h"
#include "cart/cart.h"
#include "driver/aviwriter.h"
#include "driver/fpsoverlay.h"
#include "driver/linkcable.h"
#include "driver/movie.h"
#include "link/gblinkbase.h"
#include "output/gfxregistry.h"
#include "sound/soundoutput.h"
#include <algorithm>
#include <cmath>
#include <utility>

namespace yub {

const char* const vsyncfailuretexts[5] = {"no error", "runtime detection", "framerate does not match",
                                          "not supported by graphics output", "disabled in config"};

bool vsyncratematches(double c, double r) {
    if (!(r > 0)) return false;
    const double q = c / r;
    static const double ranges[][2] = {{0.49, 0.51}, {0.99, 1.01}, {1.99, 2.01}, {2.98, 3.01}, {3.98, 4.01}};
    for (const auto& range : ranges)
        if (q > range[0] && q < range[1]) return true;
    return false;
}

int32_t computeskipextra(bool outputvsync, double c, double r, int32_t maxskip) {
    // A monitor slower than the emulated rate shows only every n-th frame anyway: skip the others.
    int32_t s = 0;
    if (outputvsync && r > 0) s = std::max<int32_t>(int32_t(std::lround(c / r)) - 1, 0);
    return std::clamp(s + std::max(maxskip, 0), 0, 10);
}

tmainloop::tmainloop(tmainwindowif& w, tclock& c) : tmainloop(w, std::make_unique<tdriversettings>(), c) {}

tmainloop::tmainloop(tmainwindowif& w, std::unique_ptr<tdriversettings> own, tclock& c)
    : tmainloop(w, *own, c) {
    ownsettings = std::move(own);
}

tmainloop::tmainloop(tmainwindowif& w, tdriversettings& s, tclock& c)
    : settings(s), window(w), clock_(c), gb(std::make_unique<tgb>()) {
    draw.colormodel = &colors;
    draw.gfxout = &pal;
    draw.sgb = &sgb_;
    sgb_.attachrenderer(&draw);
    sgb_.borderchanged = [this] { sgbborderchanged(); };
    gb->attachsound(&sound);
    gb->attachsgb(&sgb_);
    gb->attachrenderer(&draw);
    input_.keyboard = &kbevents;
    setuppalette();
    // Until initgraphics chooses a real output the picture goes nowhere, so the machine can run.
    auto null = std::make_unique<tgfxwrapnull>();
    null->setscreensize(160, 144);
    null->init();
    output_ = std::move(null);
    pal.gfx = output_.get();
    pal.setscreensize(160, 144);
    pal.init();
    gb->settings = settings.core;
    gb->poweron();
    debugger_ = std::make_unique<tdebuggercore>(*gb);
    cheats_ = std::make_unique<tcheatlist>(*gb);
    cheats_->romchanged = [this] { gb->romchanged(); };
    // While the debugger holds the machine its views show the ROM without patches.
    // The other copy on the link cable hears that we are paused, so it waits without timing out.
    debugger_->stophook = [this](bool stopped) {
        cheats_->setdebuggerstopped(stopped);
        gb->link->setpaused(stopped);
        // The user may have written memory while the machine stood: loops are found again.
        if (!stopped) gb->romchanged();
    };
    debugger_->stateloader = [this](const std::string& file, int flag) { return loadstatefile(file, flag); };
    rewinder_ = std::make_unique<trewinder>(*gb);
    rewinder_->attachdebugger(debugger_.get());
    // A frame as the loop runs it, for the history's replays (what the iteration does to the
    // machine; the picture of the last one is presented by the iteration that asked).
    rewinder_->runframe = [this] {
        gb->runframe();
        sgbcapturestep();
        if (!rompath_.empty()) cheats_->applyramcodes();
        sound.frametick();
        gb->sched.haltedunits = 0;
    };
    link_ = std::make_unique<tlinkcable>(*this);
    afterreset();
}

tmainloop::~tmainloop() {
    link_.reset();
    stopsound();
    stoprecording();
    gb->attachrenderer(nullptr);
    gb->attachsound(nullptr);
    gb->attachsgb(nullptr);
}

void tmainloop::setuppalette() {
    // Entry 0 is black (borders, blank areas); 248-255 the primary colours the overlays draw with.
    pal.colors[0] = 0;
    static const uint32_t overlay[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                        0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (size_t i = 0; i < 8; ++i) pal.colors[248 + i] = overlay[i];
}

void tmainloop::afterreset() {
    // Power-on: what came before leads nowhere now.
    if (rewinder_) rewinder_->cut();
    if (!gb->model.gbcmode && !gb->model.gbcboot) draw.setdmgcolors();
    refreshsgb();
    // Into or out of SGB mode: the SGB's border comes or goes.
    if (wantsgbborder() != sgbborder_) loadborder();
}

void tmainloop::refreshsgb() {
    if (!gb->model.sgbmode) return;
    const auto& c = draw.scheme.colors;
    sgb_.schemetosgb({c[0], c[1], c[2], c[3]});
    sgb_.sgbrefresh();
}

bool tmainloop::wantsgbborder() const {
    // On the Super Game Boy hardware every game has a border, one without SGB functions the console's.
    return (gb->model.sgbmode || gb->model.sgbhw) && (settings.Border == 1 || settings.Border == 2) &&
           !settings.DebugScreen;
}

void tmainloop::sgbborderchanged() {
    if (!sgbborder_ || !border_) return;
    border_ = sgb_.borderpicture();
    borderrepaint = output_ ? output_->numpages() : 1;
}

void tmainloop::sgbcapturestep() {
    if (gb->model.sgbmode && sgb_.restartarmed) {
        // No border after 400 frames: the colour program starts without one.
        if (++sgbcaptureframes >= 400) {
            gb->poweron();
            afterreset();
            restartsound(true);
        }
    } else if (sgbcaptureframes > 0) {
        sgbcaptureframes = 0;
        restartsound(true);
    }
}

tgblinksocket& tmainloop::link() { return link_->socket(); }

void tmainloop::windowmessagebox(const std::string& text, const std::string& caption) {
    window.messagebox(text, caption, mb_ok);
}

void tmainloop::processmessages() {
    window.processmessages();
    link_->socket().pump();
    // Page notices of the sound device reach the loop here, as window messages would.
    if (soundout) soundout->dispatchnotices();
}

// Two copies recording or playing a movie together read one clock shared by the machine.
long double tmainloop::readclock() { return link().linkedmovie ? clock_.counter() : clock_.now(); }

bool tmainloop::waitformoviestart() {
    // The start time comes over the link once the two copies have met; both start at that moment
    // of the shared clock, so their movies' frames line up.
    while (!stoprequested && (demostart == 0 || clock_.counter() < demostart)) {
        processmessages();
        clock_.sleepms(1);
    }
    return !stoprequested;
}

double tmainloop::speedoverride() const {
    if (gb->model.sgbmode && (sgb_.restartarmed || (settings.fastSGB && sgb_.transferbusy()))) return 10.0;
    return fastforward || fastforwardlocked ? settings.UndelayedSpeed : 0;
}

void tmainloop::run() {
    if (running) return;
    gb->joypad.inputpoll = 1;
    stoprequested = false;
    if (!output_ || output_->outputname() == "null") initgraphics();
    if (link().linkedmovie && !waitformoviestart()) return;
    restartsound(true);
    paused = false;
    running = true;
    slack = 0;
    waitcounter = 0;
    skippoll = 0;
    previoustime = 0;
    lastdrawn = true;
    gb->link->setrunning(true);
    targettime = now = readclock();
    try {
        while (!stoprequested) iteration();
    } catch (...) {
        endofrun();
        throw;
    }
    endofrun();
}

void tmainloop::iteration() {
    visible = window.clientheight() > 0 && !window.iconic();
    if (!visible) gb->lcd.drawnextframe = 0;
    countrecordframes();
    const double override = speedoverride();
    if (override != 0) joysleep_.speedoverridden();
    if (joysleepactive && override <= 1 && (!gb->link->connected() || settings.JoySleep == 2) &&
        vsynccheckcount >= 48)
        joysleep_.frame(clock_, {settings.JoySleep, settings.JoySleepMargin, window.active(),
                                 !gb->lcd.drawnextframe, [this] { processmessages(); }});
    processmessages();
    showindicator();
    // Input is read every drawn frame; while frames are skipped (fast forward) every 16th is enough.
    if (lastdrawn || ++skippoll >= 16) {
        skippoll = 0;
        pollinput();
    }
    ++framessinceinput;
    if (inputchanged && framessinceinput > 512) {
        inputchanged = false;
        framessinceinput = 0;
        window.resetscreensaver();
    }
    rapidfire();

    const long double before = joysleepactive ? readclock() : 0;
    // Without a cartridge there is no program to run (the empty slot reads 0xFF, an endless chain
    // of RST 38); the time of a frame still passes, so pacing and the window behave as usual.
    uint32_t units = uint32_t(unitsperframe);
    bool replayed = rewindheld_ && programloaded() && rewindstep();
    if (!replayed) {
        if (rewindmuted_) endrewind();
        if (const bool linked = gb->link->connected(); linked != rewinder_->blocked()) {
            rewinder_->setblocked(linked, "linked play cannot rewind");
            if (linked && settings.Rewind) showmessage("linked play cannot rewind: no history is kept");
        }
        watchcheats();
        rewinder_->beginframe();
        rewinder_->frameinput();
        if (programloaded()) units = gb->runframe();
        // The debugger went back: the history replayed the machine there, its frame and all.
        replayed = rewinder_->afterframe();
        if (programloaded() && !replayed) sgbcapturestep();
    }
    // A state chosen while the debugger held the machine: the frame was left for it.
    if (debugger_->stateloadscheduled()) debugger_->doscheduledloadstate();
    if (!rompath_.empty() && !replayed) cheats_->applyramcodes();
    if (joysleepactive) joysleep_.emulationtime(readclock() - before);
    if (gb->joypad.movieactive) movieerror();
    processmessages();

    // Without a ROM the window shows its hint over the output: presenting would cost a draw per
    // frame for nothing anyone sees.
    const bool drawn = !draw.skip && programloaded();
    // Recordings and screenshots take the game's picture before the meters are drawn into it.
    recordframes(drawn);
    if (drawn) {
        if (units) busyfraction = double(units - std::min(gb->sched.haltedunits, units)) / units;
        busytotal += busyfraction, ++busyframes;
        meterrow = 0;
        drawmeters();
    }
    if (borderrepaint > 0 && pal.inframe && border_) {
        drawborder();
        --borderrepaint;
    }
    if (pal.inframe) pal.frameend();
    if (output_->surface) output_->frameend();
    if (drawn) {
        if (vsyncon && !vsynctimed && override == 0)
            for (int i = settings.VSync == 2 ? 1 : settings.VSync == 3 ? 2 : 0; i > 0; --i) pal.present();
        presentframe();
    }
    processmessages();
    ++framesemulated;
    ++framecounter;
    ++totalframes;

    sound.frametick();
    gb->sched.haltedunits = 0;
    if (hooks.frameend) hooks.frameend();

    const double speed = override != 0 ? override : settings.Speed > 0 ? settings.Speed : 1.0;
    targettime += units / (speed * unitspersecond);
    emulatedseconds += units / unitspersecond;
    now = readclock();
    if (now - previoustime > 0.2L) resynctime();
    if (std::floor(now) > std::floor(previoustime)) {
        fpsshown = framesshown;
        fpsemulated = framesemulated;
        if (settings.FrameRate || (!messagetext.empty() && now >= messageexpiry)) updatecaption();
        framesshown = framesemulated = 0;
        watchbattery();
    }
    if (output_->takechanged()) {
        if (!programloaded()) draw.invalidate();
        borderrepaint = output_->numpages();
    }
    previoustime = now;
    lastdrawn = drawn;
    pacing();
}

bool tmainloop::rewindstep() {
    if (rewinder_->blocked() || !rewinder_->enabled()) {
        showmessage(rewinder_->blocked() ? rewinder_->lastcut() : "rewind is switched off");
        return false;
    }
    if (!rewindmuted_) {
        // As in a pause: the sound stops while the game goes back, and starts again after.
        stopsound();
        rewindmuted_ = true;
    }
    // At the start of the history the game stays where it is while the key is held.
    if (rewinder_->rewind(1) == 0) showmessage("rewind: no history further back");
    return true;
}

void tmainloop::watchcheats() {
    std::string now = cheats_->allcheatsoff() ? "off" : "";
    for (const tcheat& c : cheats_->cheats()) now += tcheatlist::listline(c) + '\n';
    if (now != cheatsseen_) rewinder_->cut("the cheats changed");
    cheatsseen_ = std::move(now);
}

void tmainloop::endrewind() {
    rewindmuted_ = false;
    if (running) restartsound(true);
    resynctime();
}

void tmainloop::movieerror() {
    // A recording that could not be written stops; the user learns it once.
    auto* demo = dynamic_cast<tdemo*>(gb->movie());
    if (!demo || demo->error.empty()) return;
    const std::string text = demo->error;
    demo->error.clear();
    window.messagebox(text, "error", mb_ok);
}

void tmainloop::presentframe() {
    if (!draw.present()) return;
    ++framesshown;
    ++drawnframes;
    if (!vsyncon) return;
    // An output that claims vsync but presents far faster than any monitor refreshes is not
    // waiting for the vertical blank: pace by the clock instead.
    ++vsynccheckcount;
    if (vsynccheckcount >= 12 && (readclock() - vsynccheckstart) / vsynccheckcount < 1.0L / 140) {
        vsyncfailure = vsync_runtimedetection;
        vsyncon = vsynctimed = joysleepactive = false;
    }
}

void tmainloop::pacing() {
    const double override = speedoverride();
    if (vsyncon && !vsynctimed && visible && override == 0 && programloaded()) {
        // Presenting blocks until the vertical blank: the monitor holds the pace.
        gb->lcd.drawnextframe = 1;
        return;
    }
    // However long the loop stood still, it never tries to catch up more than 0.2 s.
    if (now > targettime + 0.2L)
        targettime = now - 0.2L;
    else if (now < targettime - 0.2L)
        targettime = now + 0.2L;
    if (now >= targettime + 0.02L + slack) {
        // Behind: draw only every n-th frame until the emulation has caught up.
        slack = 0.01L;
        waitcounter = 0;
        const int32_t n =
            override != 0 ? std::max<int32_t>(int32_t(std::lround(override)), 10) : skipextra + 1;
        gb->lcd.drawnextframe = framecounter % n == 0 || settings.RecordMovie || settings.RecordAVI;
    } else {
        slack = 0;
        framecounter = 0;
        gb->lcd.drawnextframe = 1;
        if (waitcounter > 3) {
            for (;;) {
                const long double t = readclock();
                if (!(t < targettime - 0.02L && t >= now) || stoprequested) break;
                processmessages();
                if (vsynctimed && output_->numpages() == 1) {
                    // A present blocks until the next vertical blank: that is the sleep.
                    if (joysleepactive && override <= 1 && vsynccheckcount >= 48)
                        joysleep_.frame(clock_, {settings.JoySleep, settings.JoySleepMargin, window.active(),
                                                 false, [this] { processmessages(); }});
                    pal.present();
                } else {
                    if (joysleepactive && override <= 1) joysleep_.skip(3);
                    // With no program running nothing needs the finer steps: fewer wake-ups.
                    if (settings.Sleep) clock_.sleepms(programloaded() ? 1 : 8);
                }
            }
        }
        ++waitcounter;
    }
    if (gb->link->nocatchup()) {
        if (targettime < now) targettime = now;
        gb->lcd.drawnextframe = 1;
    }
}

void tmainloop::resynctime() {
    targettime = now = readclock();
    gb->lcd.drawnextframe = 1;
}

void tmainloop::drawmeters() {
    // In full screen the caption is hidden: the rates go into the picture.
    if (fullscreen && settings.FrameRate)
        tfpsoverlay::draw(tfpsoverlay::text(fpsshown, fpsemulated),
                          [this](int32_t y) { return pal.getline(y); });
    if (!cpumeter) return;
    auto bar = [&](std::initializer_list<std::pair<int, uint8_t>> parts) {
        for (int row = 0; row < 2; ++row) {
            uint8_t* line = pal.getline(meterrow + row);
            if (!line) return;
            int x = 0;
            for (auto [n, colour] : parts)
                for (int i = 0; i < n && x < 160; ++i) line[x++] = colour;
            while (x < 160) line[x++] = 0;
        }
        meterrow += 2;
    };
    if (joysleepactive) {
        const int p = std::min(joysleep_.penalty * 130 / 600, 130);
        bar({{30, joysleep_.slept ? uint8_t(250) : uint8_t(0)}, {p, 255}});
    }
    // The share of the frame the CPU worked outside detected idle loops, then the share spent in them
    // (the lines whose check found the CPU in one).
    int w = gb->waitloopslastframe() * 130 / 77;
    const int b = std::clamp(int(std::lround(busyfraction * 130)) - w, 0, 130);
    if (w + b > 130) w = 130 - b;
    w = std::max(w, 0);
    bar({{30, gb->joypad.bounceswitch ? uint8_t(253) : uint8_t(0)}, {b, 251}, {w, 249}});
}

void tmainloop::endofrun() {
    running = false;
    if (!rompath_.empty() && closeromonstop) closerom();
    closeromonstop = false;
    gb->link->setrunning(false);
    stopsound();
    stoprecording();
}

void tmainloop::stop() {
    paused = false;
    stoprequested = true;
    closeromonstop = true;
    if (!running) endofrun();
}

void tmainloop::togglepause() {
    if (paused) {
        paused = false;
        return;
    }
    if (!running) return;
    window.joysticktimer(true);
    stopsound();
    paused = true;
    updatecaption();
    showindicator();
    gb->link->setpaused(true);
    joysleep_.skip(3);
    while (paused) {
        processmessages();
        if (std::exchange(advancepending, false) && !stoprequested) {
            stepframe();
            continue;
        }
        clock_.sleepms(5);
    }
    window.joysticktimer(false);
    gb->link->setpaused(false);
    showindicator();
    if (stoprequested) return;
    updatecaption();
    restartsound(true);
}

void tmainloop::advanceframe() {
    if (paused && programloaded()) advancepending = true;
}

// One frame while paused: the input as held now, the picture drawn and shown; no sound (the output
// is stopped while paused) and no pacing.
void tmainloop::stepframe() {
    pollinput();
    gb->lcd.drawnextframe = 1;
    gb->runframe();
    sgbcapturestep();
    if (!rompath_.empty()) cheats_->applyramcodes();
    recordframes(true);
    if (pal.inframe) pal.frameend();
    if (output_->surface) output_->frameend();
    presentframe();
    ++framesemulated;
    ++totalframes;
    gb->sched.haltedunits = 0;
    if (hooks.frameend) hooks.frameend();
}

void tmainloop::debugstopbegin(bool stepping) {
    debugging = true;
    if (stepping) return;
    stopsound();
    focuslost();
    gb->link->setpaused(true);
    joysleep_.skip(3);
    updatecaption();
}

void tmainloop::debugstopend(bool stepping) {
    debugging = false;
    if (stepping || stoprequested) return;
    gb->link->setpaused(false);
    updatecaption();
    if (running) restartsound(true);
    resynctime();
}

void tmainloop::showmessage(const std::string& text, const std::string& picture) {
    showcaptionmessage(text);
    if (settings.OnScreenMessages) window.notice(picture.empty() ? text : picture);
}

void tmainloop::showcaptionmessage(const std::string& text) {
    messagetext = text;
    messageexpiry = readclock() + 1.5L;
    updatecaption();
}

void tmainloop::showindicator() {
    std::string mark;
    if (paused)
        mark = "paused";
    else if (fastforward || fastforwardlocked)
        mark = "fast forward";
    else if (video)
        mark = recordingprogress();
    else if (settings.RecordMovie || settings.WavFileOut)
        mark = "recording";
    if (!settings.OnScreenMessages) mark.clear();
    if (mark == indicatorshown) return;
    indicatorshown = mark;
    window.indicator(mark);
}

void tmainloop::updatecaption() {
    std::string c;
    if (!messagetext.empty() && readclock() < messageexpiry) {
        c = "yub - " + messagetext;
    } else {
        messagetext.clear();
        std::string status;
        gb->link->statustext(status);
        if (!status.empty()) status = " (" + status + ")";
        if (demo_)
            c = "yub - demo";
        else if (rompath_.empty())
            c = "yub";
        else if (paused)
            c = "yub (paused)";
        else if (debugging)
            c = "yub (debugging)";
        else if (settings.FrameRate)
            c = "yub - " + std::to_string(fpsshown) + "/" + std::to_string(fpsemulated);
        else {
            c = "yub - ";
            for (uint16_t a = 0x134; a <= 0x143; ++a) {
                const uint8_t ch = gb->cart()->readrom(a);
                if (ch != 0 && ch < 0x80) c += char(ch);
            }
        }
        c += status;
    }
    caption_ = c;
    window.setcaption(c);
}

void tmainloop::setsoundchannels(int32_t mask, bool announce) {
    mutedchannels = mask;
    sound.mutemask = mask;
    if (!announce) return;
    std::string text = "sound channels:";
    for (int n = 0; n < 4; ++n) text += mask >> n & 1 ? " 0" : " 1";
    showmessage(text);
}

// ---- input ----

void tmainloop::pollinput() {
    input_.poll(*gb, *this, window.active());
    // Joypad 1's controller rewinds while its rewind button ("RewindButton", the left shoulder) is
    // held, as the rewind key does.
    if (settings.RewindButton >= 0 && input_.controllers[0]) {
        const bool held = settings.Rewind && (window.active() || !input_.joyfocus) &&
                          input_.controllers[0]->state(settings.RewindButton);
        if (held != padrewind) setrewinding(padrewind = held);
    }
    if (gb->cart()) {
        // A tilt-sensor cartridge is tilted by the mouse over the picture ("MBC7Joystick" 0) or by
        // the stick of controller n; it stays level when neither can be read.
        int x = 255, y = 255;
        double fx, fy;
        uint32_t ax, ay;
        if (settings.MBC7Joystick == 0 && window.pointerpos(fx, fy)) {
            x = int(std::clamp(fx, 0.0, 1.0) * 511);
            y = int(std::clamp(fy, 0.0, 1.0) * 511);
        } else if (settings.MBC7Joystick > 0 && input_.controlleraxes(settings.MBC7Joystick, ax, ay)) {
            x = int(std::min<uint32_t>(ax, 65535) * 511 / 65535);
            y = int(std::min<uint32_t>(ay, 65535) * 511 / 65535);
        }
        gb->cart()->settilt(x, y);
    }
}

void tmainloop::rapidfire() { input_.rapidfire(*gb); }

void tmainloop::noteinputchange() {
    window.hidecursor();
    inputchanged = true;
}

void tmainloop::inputcommand(int function) {
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    switch (function) {
        case fn_quickload: loadstateslot(); break;
        case fn_quicksave: savestateslot(); break;
        case fn_reset: resetgb(true, false); break;
        case fn_togglecheats: call(hooks.togglecheats); break;
        case fn_pause:
            // "DebugEsc": the pause key stops the game in the debugger, where it can be looked at.
            if (settings.DebugEsc && hooks.showdebugger && running && !paused)
                hooks.showdebugger();
            else
                togglepause();
            break;
        case fn_screenshot: takescreenshot(false); break;
        case fn_exit: stop(); break;
        default: break;
    }
}

void tmainloop::focuslost() {
    setrewinding(false);
    input_.releaseall(*gb);
    kbevents.clear();
}

void tmainloop::keydown(int vk) {
    if (vk == settings.RewindKey && settings.Rewind) setrewinding(true);
    if (window.active()) kbevents.keydown(vk);
}

void tmainloop::keyup(int vk) {
    if (vk == settings.RewindKey) setrewinding(false);
    if (window.active()) kbevents.keyup(vk);
}

void tmainloop::setupinput() {
    input_.tables = settings.keys;
    input_.joyfocus = settings.JoyFocus;
    kbasync.reset();
    input_.keyboard = &kbevents;
    if (!settings.JoyKbFocus && asynckeyquery) {
        kbasync = std::make_unique<tjoywinkb>(asynckeyquery);
        input_.keyboard = kbasync.get();
    }
    input_.createcontrollers(controllerfactory, clock_);
}

} // namespace yub
