// The driver: owns the machine and runs it frame by frame in real time. Its run loop is also the
// program's message pump; the menus, hotkeys and the window call its operations between or during
// frames, on the main thread.
#pragma once
#include "cheats/cheatlist.h"
#include "core/gb.h"
#include "debugger/debuggercore.h"
#include "driver/driversettings.h"
#include "driver/input.h"
#include "driver/joysleep.h"
#include "driver/timebase.h"
#include "driver/videorecorder.h"
#include "driver/windowif.h"
#include "output/gfxwrap.h"
#include "rewind/rewinder.h"
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "state/savestate.h"
#include "video/borderpicture.h"
#include "video/gbcolors.h"
#include "video/gbdrawyubsgb.h"
#include "video/gfxoutpal.h"
#include "video/sgb.h"
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace yub {

class Tsoundoutput;
class tcartmbcbase;
class tlinkcable;
class tgblinksocket;
class taviwriter;
class tvideorecorder;
struct trgbimage;

// Frame rate of the machine: 4194304 / 70224 frames per second, and one frame in seconds.
constexpr long double gbframerate = 59.727500569605832762L;
constexpr long double gbframetime = 70224.0L / 4194304.0L;
constexpr long double unitspersecond = 2097152.0L;

// Vsync failure reasons, as "System info" names them.
enum : int32_t {
    vsync_noerror,
    vsync_runtimedetection,
    vsync_ratemismatch,
    vsync_unsupported,
    vsync_disabled,
};
extern const char* const vsyncfailuretexts[5];

// Whether an emulated frame rate c fits a monitor refresh rate r for vsync: their ratio is close to
// 1/2, 1, 2, 3 or 4.
bool vsyncratematches(double c, double r);
// Extra frames skipped per drawn frame while behind.
int32_t computeskipextra(bool outputvsync, double c, double r, int32_t maxskip);

// "bpp": 1 to 4 give 8, 16, 24 and 32 bits per pixel, values above 7 are taken as they are, anything
// else lets the output choose (0).
int32_t bitsperpixel(int32_t bppsetting);

// The sound output's format from the settings, every value in a range the outputs take.
struct tsoundformat {
    double samplerate = 44100;
    int pagesize = 0, pagecount = 0, pagesahead = 0;
};
tsoundformat soundformat(const tdriversettings& s);

// Operations of parts that are not part of the driver; each is optional and does nothing when
// unset.
struct tdriverhooks {
    std::function<void()> togglecheats;
    // The pause key with "DebugEsc": show the debugger and stop the machine there.
    std::function<void()> showdebugger;
    std::function<void()> frameend; // once per frame after the frame ran (the cheat list applies here)
};

// The sound output that feeds a video recording's sound track: everything the synthesis renders
// once armed (the lead-in it puts ahead of a new output is not the recording's time).
class taudiotrack : public Tsoundoutput {
  public:
    explicit taudiotrack(tmainloop& loop) : loop(loop) {}
    const char* classname() const override { return "taudiotrack"; }
    int writex(const uint8_t* samples, int frames) override;
    void writepage(const uint8_t* page) override;
    bool armed = false;

  private:
    tmainloop& loop;
};

// The recording format a "RecordFormat" text names: "avi", "mp4", "webm", "gif" or "apng"; "avi"
// for anything else.
std::string recordformat(const std::string& setting);

class tmainloop : private tinputactions {
  public:
    // settings: the driver's block of the record the program keeps (the record outlives the loop).
    tmainloop(tmainwindowif& window, tdriversettings& settings, tclock& clock = systemclock());
    // With a block of its own, as the driver's tests run it.
    explicit tmainloop(tmainwindowif& window, tclock& clock = systemclock());
    ~tmainloop() override;
    tmainloop(const tmainloop&) = delete;
    tmainloop& operator=(const tmainloop&) = delete;

    // --- operations ---
    void run();
    void stop();
    void togglepause();
    // While paused: runs the next frame, shows it, and stays paused.
    void advanceframe();
    // Around a debugger stop, as around the pause loop: the sound stops, the link is told the
    // machine waits, the pads let go; afterwards the time base jumps over the stop. stepping: a
    // single step follows at once, so sound and link stay as they are.
    void debugstopbegin(bool stepping);
    void debugstopend(bool stepping);
    bool debugging = false;
    void resetgb(bool recreatecart, bool forceapply);
    void applysettings(bool firsttime);
    void initgraphics();
    void restartsound(bool start);
    void resynctime();
    // A moment in the caption and, with "OnScreenMessages", over the picture (picture: the text
    // shown there when it says more than the caption's).
    void showmessage(const std::string& text, const std::string& picture = {});
    // The caption's moment only (a counter that changes every frame).
    void showcaptionmessage(const std::string& text);
    void updatecaption();
    void setsoundchannels(int32_t mask, bool announce);
    void pollinput();
    void rapidfire();

    // Loads a ROM file; load messages and failures go to message boxes ("loading rom succeeded with
    // warnings", "loading rom failed"). With reset the machine starts the new cartridge. False when
    // nothing was loaded (the previous ROM stays).
    bool loadrom(const std::string& path, bool reset, bool quiet = false);
    // Runs a program from memory in place of a ROM file, as the window does when it starts without
    // one: no file behind it, so no battery file, states, symbols, recent-list entry or load
    // warnings. Loading a ROM ends it. False when the image is not a cartridge.
    bool rundemo(std::span<const uint8_t> image);
    bool demorunning() const { return demo_; }
    // Whether the machine has a program to run: a ROM file or the demo.
    bool programloaded() const { return !rompath_.empty() || demo_; }
    // --- save states ---
    // Writes the state of the machine to the current slot's file; "state saved", or a box
    // captioned "error while saving " and the file name.
    void savestateslot();
    // Loads the current slot's file.
    void loadstateslot();
    // Loads a state file, first loading the ROM it belongs to when that is another one (found
    // beside the state, in the ROM folder, or chosen by the user). "state loaded", or "load state
    // failed: " and the reason; the machine stays as it was on any failure. True when loaded.
    // flag: 0 a file the user named (a failure also in a box), 1 a quick load (the caption alone),
    // 2 the slot picker (the state's ROM name is not compared; a failure in a box).
    // While the debugger holds the machine the load is scheduled (true) and happens between frames.
    bool loadstatefile(const std::string& file, int flag = 0);
    // The file of slot n (0 to 9) of the loaded ROM; empty without a ROM.
    std::filesystem::path slotfile(int slot) const;
    tmd5cache& md5() { return md5cache; }

    // --- screenshots and recording ---
    // recording: the picture becomes the next AVI frame and/or the next bitmap of the series,
    // "recording frame: " and the number. Otherwise a screenshot into the "scrnshot" folder,
    // "screenshot saved: " and the number; while the loop runs it is taken from the next frame,
    // before the overlays are drawn into it.
    void takescreenshot(bool recording);
    // The picture written to the file the user chose (".png" or ".bmp"); a box on failure.
    bool savescreenshotas(const std::string& file);
    // The current picture of the game (with the Super Game Boy border when "ScrnshotSgbBorder" is on
    // in SGB mode); false without a ROM or a readable output.
    bool capturepicture(trgbimage& picture);
    // This run's recording name (restartsound forms it); files are it plus "-00000.bmp", ".avi",
    // ".wav".
    const std::string& recordingname() const { return recordname_; }
    // The files of the AVI recording that ran last (more than one when it was split).
    std::vector<std::filesystem::path> avifiles() const;
    bool videorecording() const { return video != nullptr; }
    // "recording 1:05, 12.3 MB": the video recording's time and size so far.
    std::string recordingprogress() const;
    tvideorecorder* videorecorder() { return video.get(); }
    // Makes the encoders of the compressed recording formats ("RecordFormat" other than "avi");
    // without it only AVI is recorded.
    tvideoencoderfactory videoencoder;

    // Removes the cartridge (its battery file is written) and forgets the ROM.
    void closerom();
    // The main window lost the focus: every button of every joypad is released.
    void focuslost();
    // Creates the keyboard source and the controllers from the settings (start-up and after the
    // options dialog).
    void setupinput();
    // The window's key handlers: virtual-key codes, taken only while the application is active.
    void keydown(int vk);
    void keyup(int vk);

    // --- rewind ---
    // Held (the rewind key, the menu's "Rewind" while pressed): the game runs backwards a frame a
    // frame, its picture shown and its sound muted; let go, it plays on from there.
    void setrewinding(bool held) { rewindheld_ = held; }
    bool rewinding() const { return rewindheld_; }
    // The history behind rewind and the debugger's step back.
    trewinder& rewinder() { return *rewinder_; }

    // --- access ---
    tgb& machine() { return *gb; }
    tdebuggercore& debugger() { return *debugger_; }
    // The cheat list: ROM patches of the loaded game and RAM codes written after every frame.
    tcheatlist& cheats() { return *cheats_; }
    // The picture around the game ("Border" 2 or 3 with "Background", "BackgroundGBC"); none when
    // there is none or it could not be read.
    const std::optional<tborderpicture>& border() const { return border_; }
    // The picture the window shows: the game's, or the border picture with the game in it.
    int32_t screenwidth() const { return border_ ? border_->width : 160; }
    int32_t screenheight() const { return border_ ? border_->height : 144; }
    // "reload SYM file": the symbol file beside the loaded ROM.
    bool reloadsymbols();
    void applydebugsettings();
    // "debug mode enabled:" switched off: every exception check and debug message switch off, every
    // breakpoint and access breakpoint disabled (kept in the lists). The caller saves the settings.
    void disabledebugmode();
    const std::string& rompath() const { return rompath_; }
    const std::string& savebasepath() const { return savebasepath_; }
    tgfxwrap* output() { return output_.get(); }
    tgfxoutpalwrapped& paletteoutput() { return pal; }
    tgbdrawyubsgb& renderer() { return draw; }
    // This machine's Super Game Boy.
    tsgb& sgb() { return sgb_; }
    tgbsoundyub& soundunit() { return sound; }
    Tsoundoutput* soundoutput() { return soundout; }
    tjoywinkbevents& keyboardevents() { return kbevents; }
    tinput& input() { return input_; }
    tjoysleep& joysleep() { return joysleep_; }
    tclock& clock() { return clock_; }
    // The link cable to another copy of the program.
    tgblinksocket& link();
    tlinkcable& linkcable() { return *link_; }
    // A box over the window (the link's errors).
    void windowmessagebox(const std::string& text, const std::string& caption);
    // Pending window events and network events (the loop's message pump).
    void processmessages();

  private:
    tmainloop(tmainwindowif& window, std::unique_ptr<tdriversettings> own, tclock& clock);
    std::unique_ptr<tdriversettings> ownsettings;

  public:
    // The active settings; applysettings (and setupinput for the key tables) takes changes over.
    tdriversettings& settings;
    // Makes game controller objects (the SDL source when the program links it); none when unset.
    tjoyfactory controllerfactory;
    // The names of the game controllers connected now, for the options dialog; may be empty.
    std::function<std::vector<std::string>()> controllernames;
    // The host's asynchronous key query, for "JoyKbFocus" off; without it the window's key events
    // are used whatever the setting says.
    tjoywinkb::tkeyquery asynckeyquery;
    tdriverhooks hooks;
    // A patch the user named for one ROM file (the command line's "-patch"): applied whenever that
    // file loads, and the game's battery and state files are named after it. Other ROMs take the
    // patch beside them, named as they are (".ips", ".ups", ".bps"), if there is one.
    std::string patchedrom, patchfile;
    // The program's folder: screenshots go to its "scrnshot" folder. Empty: the current folder.
    std::filesystem::path programdir;
    // Where an installed program puts screenshots and recordings (the user's pictures and videos
    // folders); empty: the program's folder as above.
    std::filesystem::path screenshotdir, recordingdir;
    // AVI files are split before they reach this size.
    uint64_t avisplitsize = uint64_t(1) << 30;

    // --- state ---
    bool running = false, paused = false, stoprequested = false, closeromonstop = false;
    bool fastforward = false;       // the fast-forward key is held
    bool fastforwardlocked = false; // switched on by the window's toggle until switched off again
    int32_t framesshown = 0, framesemulated = 0, framecounter = 0;
    int32_t fpsshown = 0, fpsemulated = 0;
    long double targettime = 0, now = 0, slack = 0;
    long double emulatedseconds = 0;
    int32_t skipextra = 0;
    bool fullscreen = false, vsyncon = false, vsynctimed = false, joysleepactive = false;
    int32_t vsyncfailure = vsync_noerror;
    double vsynccheckstart = 0;
    int32_t vsynccheckcount = 0;
    double refreshrate = 0; // of the display, as the window reported at initgraphics
    // The load bars drawn over the top of the picture: a debugging aid, off until the popup menu's
    // "CPU meter in the picture" switches it on (the "CpuMeter" setting is the debugger window's
    // meter, which reads busyfraction).
    bool cpumeter = false;
    double busyfraction = 0; // share of the last drawn frame the CPU was not halted
    // busyfraction summed over the drawn frames so far, for meters that average between draws.
    double busytotal = 0;
    int64_t busyframes = 0;
    int32_t meterrow = 0;
    int32_t mutedchannels = 0;
    int32_t stateslot = 1;
    bool expectmd5 = false;
    tdigest expectedmd5{};
    long double recordclock = 0;
    int32_t recordframe = 0;
    int32_t screenshotnumber = 0; // the next screenshot's number; 0 until the folder was looked at
    bool inputchanged = false;
    int32_t framessinceinput = 0;
    long double messageexpiry = 0;
    std::string messagetext;
    bool resetting = false, applying = false, norepaint = false;
    bool soundenabled = true;  // a sound output could be built
    std::string soundfailure;  // why no sound device works, as last told; empty while one does
    long double demostart = 0; // start time agreed for a linked movie
    // A linked movie: waits (handling window and link messages) until the agreed start time of the
    // shared clock; false when the program was asked to stop first.
    bool waitformoviestart();

    // The caption the loop set last.
    const std::string& caption() const { return caption_; }
    // Emulated frames run by the loop since it started (for tests and the benchmark).
    int64_t totalframes = 0;
    int64_t drawnframes = 0;

  private:
    friend struct tmainlooptestaccess;
    // tinputactions
    void setfastforward(bool held) override { fastforward = held; }
    void inputcommand(int function) override;
    void noteinputchange() override;

    long double readclock();
    double speedoverride() const;
    void iteration();
    void pacing();
    void movieerror();
    void presentframe();
    void drawmeters();
    void endofrun();
    void stopsound();
    void stepframe();
    void showindicator();
    std::string indicatorshown;
    bool advancepending = false;
    void buildsound();
    void setuppalette();
    void afterreset();
    // loadrom's work: 1 loaded, 2 the user kept the old ROM (digest mismatch), 0 nothing loaded.
    int loadromchecked(const std::string& path, bool reset, bool quiet);
    // Loads the ROM a state names (result 2 of the reader); false with the reason in error.
    bool loadromforstate(const std::string& romname, const std::string& statefile, std::string& error);
    int32_t configsignature() const;
    // Recording: a fresh name for this run and the AVI opened; closed (and an empty AVI deleted).
    void startrecording();
    void stoprecording();
    // Step of an iteration: the frames the recorders are owed, the screenshot asked for.
    void countrecordframes();
    void recordframes(bool drawn);
    void writescreenshot(const trgbimage& picture);
    void writerecordframe(const trgbimage& picture);
    // Gives a fresh cartridge its battery-file name, initialises it and reads its battery file,
    // warning when that file cannot be written.
    void openbattery(tcartmbcbase& cart);
    // Shows what a battery save reported, if anything.
    void reportsave(const std::string& error, bool periodic);
    // Once a second: writes the battery file when the cartridge RAM has changed and then stayed
    // still, or has kept changing for a few seconds, so a crash or a power cut loses little.
    void watchbattery();
    // The cartridge RAM as the battery file now holds it (after a load or a save).
    void notebatterysaved();

    tmainwindowif& window;
    tclock& clock_;
    std::unique_ptr<tgb> gb;
    std::unique_ptr<tdebuggercore> debugger_; // after the machine: goes before it
    std::unique_ptr<tcheatlist> cheats_;      // likewise
    std::unique_ptr<trewinder> rewinder_;     // after the debugger: goes before it
    bool rewindheld_ = false, rewindmuted_ = false;
    bool padrewind = false; // the controller's rewind button was held at the last poll
    // The cheats as the history last saw them: a change to them cuts it (replays apply the list).
    std::string cheatsseen_;
    void watchcheats();
    // One frame back while rewinding; false when the machine must run forward instead.
    bool rewindstep();
    void endrewind();
    std::optional<tborderpicture> border_;
    int32_t borderrepaint = 0; // frames that must draw the border again (one per video page)
    void loadborder();
    void drawborder();
    // The picture around the game is the SGB's own border ("Border" 1 or 2 in SGB mode).
    bool wantsgbborder() const;
    bool sgbborder_ = false;
    void sgbborderchanged();
    // The two-phase start of a colour program with an SGB border: frames waited for the border.
    int32_t sgbcaptureframes = 0;
    void sgbcapturestep();
    void refreshsgb();
    tgbcolors colors;
    tgbdrawyubsgb draw;
    tsgb sgb_;
    tgbsoundyub sound;
    tgfxoutpalwrapped pal;
    std::unique_ptr<tgfxwrap> output_;
    Tsoundoutput* soundout = nullptr;
    tjoysleep joysleep_;
    tjoywinkbevents kbevents;
    std::unique_ptr<tjoybase> kbasync;
    tinput input_;

    std::string rompath_, savebasepath_, caption_, recordname_;
    bool demo_ = false;
    std::string gamefile_; // the file the game's battery and states are named after
    tmd5cache md5cache;
    std::unique_ptr<tvideorecorder> video; // the recording of pictures and sound, while one runs
    std::vector<std::filesystem::path> lastavifiles;
    int32_t pendingrecordframes = 0;
    bool screenshotrequested = false;
    std::string lastsaveerror_;
    struct {
        std::vector<uint8_t> saved; // the RAM as the battery file holds it (last load or save)
        std::vector<uint8_t> seen;  // the RAM at the last look
        int32_t changedfor = 0;     // looks since it began to differ from the file, while it changes
    } battery_;
    int32_t waitcounter = 0, skippoll = 0;
    long double previoustime = 0;
    bool lastdrawn = true;
    bool visible = true;
    std::unique_ptr<tlinkcable> link_; // after the machine: goes before it
};

} // namespace yub
