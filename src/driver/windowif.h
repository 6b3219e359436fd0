// What the main loop needs of the main window. The Qt main window implements it; tests implement it
// with a fake. Everything is called on the main thread.
#pragma once
#include <cstdint>
#include <string>

namespace yub {

class tgfxwrap;

// Message box buttons and answers (the values of the classic message box API).
enum tmbbuttons : int { mb_ok = 0, mb_okcancel = 1, mb_yesnocancel = 3 };
enum tmbresult : int { id_ok = 1, id_cancel = 2, id_yes = 6, id_no = 7 };

class tmainwindowif {
  public:
    virtual ~tmainwindowif() = default;

    // Handles pending window events (input, menus, dialogs, repaint requests) and returns.
    virtual void processmessages() = 0;
    virtual int32_t clientwidth() = 0;
    virtual int32_t clientheight() = 0;
    // Minimised.
    virtual bool iconic() = 0;
    // The application has the keyboard focus.
    virtual bool active() = 0;
    virtual void setcaption(const std::string& caption) = 0;
    // Shows a modal box; buttons is a tmbbuttons value, the result a tmbresult value.
    virtual int messagebox(const std::string& text, const std::string& caption, int buttons) = 0;
    // A short message shown over the picture for a moment (a state saved, a screenshot, a link
    // event): in full screen no caption shows them.
    virtual void notice(const std::string& text) { (void)text; }
    // A mark shown over the picture while a mode lasts ("paused", "fast forward"); empty: none.
    virtual void indicator(const std::string& text) { (void)text; }
    // Hides the mouse pointer over the window until it moves again.
    virtual void hidecursor() {}
    // Keeps the screen saver away (play with a joystick generates no host input events).
    virtual void resetscreensaver() {}
    // Vertical refresh of the display the window is on, in Hz; 0 when unknown.
    virtual double refreshrate() { return 0; }

    // Called for each video output candidate before its init, for back ends that draw into the
    // window (the selection's prepare hook).
    virtual void preparegfx(tgfxwrap& output) { (void)output; }
    // After settings were applied: the window may adapt its size to the picture (firsttime: at
    // start-up, before the window is shown).
    virtual void adjustsize(bool firsttime) { (void)firsttime; }
    // While the loop does not poll input (pause), the window polls it on a 10 ms timer so the
    // hotkeys keep working: on is true when that timer should run.
    virtual void joysticktimer(bool on) { (void)on; }
    // A ROM was loaded: the recent-file list takes it.
    virtual void addrecent(const std::string& path) { (void)path; }
    // A state was saved: the recent-state list takes it.
    virtual void addrecentstate(const std::string& path) { (void)path; }
    // The driver changed a setting by itself (sound switched off when no output works): the file
    // keeps it, so the next start does not meet the same failure again.
    virtual void settingschanged() {}
    // Where the mouse pointer is over the game picture, as fractions of its width and height (0 at
    // the left and top edge, 1 at the right and bottom; outside the picture beyond them); false when
    // the window cannot tell. A tilt-sensor cartridge is tilted with it.
    virtual bool pointerpos(double& x, double& y) { return (void)x, (void)y, false; }
    // Asks the user for a ROM file; empty when cancelled.
    virtual std::string openromdialog(const std::string& title) { return (void)title, std::string(); }
};

} // namespace yub
