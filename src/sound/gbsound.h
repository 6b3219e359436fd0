// The sound-unit seam as the machine sees it: register and wave-RAM access, the frame-sequencer
// step from the divider, and the stop flag. This base unit only stores the registers as written;
// the synthesising unit derives from it.
#pragma once
#include <cstdint>
#include <functional>

namespace yub {

class tgbsound {
  public:
    virtual ~tgbsound() = default;
    // Virtual operations in their fixed slot order (state chunks come with save states).
    virtual void reset() {
        for (auto& r : regs) r = 0;
    }
    virtual void setup() {}
    virtual void catchup(bool paramschanged) { (void)paramschanged; }
    virtual void frametick() {}
    virtual void trigger(int channel) { (void)channel; }
    virtual void wavechanged() {}

    virtual uint8_t readreg(int reg) { return regs[reg & 0x3F]; }
    virtual void writereg(int reg, uint8_t value) { regs[reg & 0x3F] = value; }
    uint8_t readwave(int offset) { return regs[0x30 + (offset & 15)]; }
    void writewave(int offset, uint8_t value) { regs[0x30 + (offset & 15)] = value; }
    virtual void sequencerstep(uint32_t step) { (void)step; }
    void stopchanged() {}

    std::function<uint32_t()> clock; // the machine's accessclock
    uint8_t gbchw = 0, sgbmode = 0, stopped = 0;

  protected:
    uint8_t regs[0x40] = {}; // indexed by the low byte of the address
};

} // namespace yub
