// The link-cable seam. The base class is the unplugged cable: no clock, no partner, every bit
// shifted in reads 1.
#pragma once
#include <cstdint>
#include <string>

namespace yub {

class tgblinkbase {
  public:
    virtual ~tgblinkbase() = default;
    // Virtual operations in their fixed slot order.
    virtual void statustext(std::string& out) { out.clear(); }
    virtual bool nocatchup() { return false; }
    virtual void setdoublespeed(bool on) { doublespeed = on; }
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

    uint8_t sbvalue = 0; // copy of SB, written by the machine
    bool doublespeed = false, paused = false;
};

} // namespace yub
