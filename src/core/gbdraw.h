// The renderer seam. The machine's LCD timing calls these at the points of the frame where the
// hardware would act; the base renderer ignores them all (a machine without a picture).
#pragma once
#include "chunks/chunks.h"
#include "common/machinestate.h"
#include <cstdint>

namespace yub {

class tgbdraw {
  public:
    virtual ~tgbdraw() = default;
    // Virtual operations in their fixed slot order.
    virtual void linestart(int line) { (void)line; }
    virtual bool present() { return false; }
    virtual void blank() {}
    virtual void invalidate() {}
    virtual void init() {}
    virtual void framebegin() {}
    virtual void frameend() {}
    virtual void drawline(int line) { (void)line; }
    virtual void vramwrite(int bank, int offset) { (void)bank, (void)offset; }
    virtual void oamwrite(int offset) { (void)offset; }
    virtual void palwrite(int index) { (void)index; }
    // Save states: what the renderer keeps from line to line within a frame (the window's line
    // counter and the like); its caches are rebuilt when a state is loaded.
    virtual void savestatechunks(tchunkwriter& w) { (void)w; }
    virtual bool loadstatechunk(const tloadstate& c) {
        (void)c;
        return false;
    }

    // Filled by the machine when the renderer is attached: 16 KiB of VRAM (bank 0 then bank 1),
    // 160 bytes of OAM, 128 bytes of GBC palette RAM (BG then objects), and the machine's own
    // records of the model, the speed and STOP, and the LCD registers with the mid-line write log.
    const uint8_t* vram = nullptr;
    const uint8_t* oam = nullptr;
    const uint8_t* palram = nullptr;
    const tmodelstate* model = &nomodel;
    const tspeedstate* speed = &nospeed;
    const tlcdtiming* lcd = &nolcd;
    uint8_t skip = 0; // this frame is not drawn: set at the start of each frame
};

} // namespace yub
