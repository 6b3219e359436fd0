// Input-latency reduction with vsync: runs each frame as late as possible before the vertical
// blank, so the input the game reads during the frame is as fresh as it can be. It sleeps before
// the frame for the part of the refresh period that the emulation does not need, minus a margin,
// and gives up for good when sleeping keeps making frames miss their vertical blank.
#pragma once
#include <cstdint>
#include <functional>

namespace yub {

class tclock;

class tjoysleep {
  public:
    struct tframe {
        int32_t mode = 1;      // "JoySleep": 1 auto, 2 on
        double margin = 0.007; // "JoySleepMargin", used in mode 2
        bool windowactive = true;
        bool skipped = false; // the renderer skips this frame
        std::function<void()> processmessages;
    };

    // Vsync was set up at this refresh rate.
    void setvsync(double refreshrate);
    // Called before the frame runs: may sleep.
    void frame(tclock& clock, const tframe& f);
    // Host time the last frame's emulation took.
    void emulationtime(long double seconds);
    void speedoverridden() { overridden = true; }
    // Do nothing for the next n frames (after a reset, a wait, a pause).
    void skip(int32_t n) { skipcount = n; }

    double refresh = 60;            // r
    long double period = 1 / 60.0L; // p
    long double emutime = 0, average = 0;
    bool haveaverage = false;
    long double lastcall = -1;
    bool late = false, slept = false, disabled = false;
    int32_t penalty = 300, cooldown = 0, skipcount = 0;

  private:
    bool overridden = false;
};

} // namespace yub
