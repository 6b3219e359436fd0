// The Super Game Boy seam of the machine: what the machine calls in SGB mode (every P1 write, every
// drawn line, reset) and the few facts it reads back (the joypad the SGB selects, the packet
// reception flags the debugger checks). The base does nothing: a machine without an SGB.
#pragma once
#include "chunks/chunks.h"
#include <cstdint>

namespace yub {

class tsgbseam {
  public:
    virtual ~tsgbseam() = default;
    // A write of P1: newvalue is what the program wrote, oldvalue the register before it.
    virtual void joypadwrite(uint8_t newvalue, uint8_t oldvalue) { (void)newvalue, (void)oldvalue; }
    // After the renderer drew the line.
    virtual void linedone(int line) { (void)line; }
    // Machine reset in SGB mode.
    virtual void sgbreset() {}
    // The "GBC + initial SGB border" start, second phase: the capture ends and the received border
    // stays while the program runs in colour with its packets ignored.
    virtual void leavecapture() {}
    virtual void savestatechunks(tchunkwriter& w) { (void)w; }
    virtual bool loadstatechunk(const tloadstate& c) {
        (void)c;
        return false;
    }
    // After the chunks of a state: the values are checked and the output drawn again.
    virtual void finishload(bool keeppalset) { (void)keeppalset; }

    // The joypad the program reads (0-3).
    int32_t currentpad() const { return joypadcurrent; }
    // A packet is being received and the last pulse was a reset pulse.
    bool packetstarting() const { return busy && startbit; }
    // Packets are ignored (the second phase of the two-phase start).
    bool packetsignored() const { return hidden; }

    // The two-phase start: set while the first phase waits for the border; the SGB sets restartdue
    // when the border has arrived and the program has unmasked the screen. The machine powers on
    // again at the start of its next frame.
    bool restartarmed = false;
    bool restartdue = false;
    bool keepstate = false; // the next reset keeps the SGB state (second phase)

  protected:
    int32_t joypadcurrent = 0;
    bool busy = false, startbit = false, hidden = false;
};

} // namespace yub
