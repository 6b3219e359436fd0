// The link-cable seam. The base class is the unplugged cable: no clock, no partner, every bit
// shifted in reads 1.
#pragma once
#include "common/machinestate.h"
#include <cstdint>
#include <string>

namespace yub {

class tgblinkbase {
  public:
    virtual ~tgblinkbase() = default;
    // Virtual operations in their fixed slot order.
    virtual void statustext(std::string& out) { out.clear(); }
    virtual bool nocatchup() { return false; }
    virtual void setdoublespeed(bool on) { (void)on; } // the speed switched; the speed record has it
    virtual void setrunning(bool) {}
    virtual void setpaused(bool on) { paused = on; }
    virtual bool connected() { return false; }
    virtual int32_t pollinterval() { return 0; } // clock period in units, 0 for none
    virtual void poll() {}
    virtual void sendjoypad(int player, int button, bool pressed) {
        (void)player, (void)button, (void)pressed;
    }
    virtual void serialstart(uint8_t data, bool internalclock, bool fastclock) {
        (void)data, (void)internalclock, (void)fastclock;
    }
    virtual void serialstop() {}
    virtual bool externalclocktick() { return false; }
    virtual int shiftbit() { return 1; }
    virtual void rearm() {}
    virtual void resetlink() {}

    // The machine's serial port (SB, SC) and speed, given when the link is attached.
    const tserialstate* serial = &noserial;
    const tspeedstate* speed = &nospeed;
    bool paused = false;
};

// What the link asks of the machine it is plugged into, beside the records above: its clock, its
// first joypad (the peer's buttons with "RemoteJoy") and a new look at the serial port's timing.
// The machine implements it, so the link needs no more of the machine than this.
class tlinkmachine {
  public:
    virtual void attachlink(tgblinkbase* link) = 0;
    virtual uint32_t accessclock() const = 0;
    virtual void setkey(int pad, int button, bool pressed) = 0;
    virtual void serialtimingchanged() = 0;

  protected:
    ~tlinkmachine() = default;
};

} // namespace yub
