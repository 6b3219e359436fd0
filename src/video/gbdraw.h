// The renderer seam. The machine's LCD timing calls these at the points of the frame where the
// hardware would act; the base renderer ignores them all (a machine without a picture).
#pragma once
#include "core/machinestate.h"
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

    // Filled by the machine when the renderer is attached: 16 KiB of VRAM (bank 0 then bank 1),
    // 160 bytes of OAM, 128 bytes of GBC palette RAM (BG then objects) and the mid-line write log.
    const uint8_t* vram = nullptr;
    const uint8_t* oam = nullptr;
    const uint8_t* palram = nullptr;
    uint8_t gbcmode = 0, sgbmode = 0, gbchw = 0;
    // Registers held by the renderer and read and written by the machine's bus.
    uint8_t SCX = 0, SCY = 0, WX = 0, WY = 0, LCDC = 0, BGP = 0, OBP0 = 0, OBP1 = 0;
    const tlinewrite* linewrites = nullptr;
    int32_t writecount = 0;
    uint8_t skip = 0, doublespeed = 0, stop = 0, bootrom = 0;
};

} // namespace yub
