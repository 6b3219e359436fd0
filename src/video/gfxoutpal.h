// The palette output: the renderer hands it lines of 8-bit colour-table indices, and it writes
// them, converted to the video output's pixel format, into the output's surface.
#pragma once
#include "output/gfxwrap.h"
#include <array>
#include <cstdint>
#include <vector>

namespace yub {

class tgfxoutpal {
  public:
    virtual ~tgfxoutpal() = default;
    // Virtual operations in their fixed slot order.
    virtual void setpalrange(int first, int count) { (void)first, (void)count; }
    virtual bool canoutput() { return false; }
    virtual void init() {}
    virtual int bitsperpixel() { return 8; }
    virtual void setscreensize(int w, int h) { (void)w, (void)h; }
    virtual void framebegin() {}
    virtual void frameend() {}
    virtual void present() {}
    virtual uint8_t* getline(int y) { return (void)y, nullptr; }
    virtual void lineend() {}

    std::array<uint32_t, 256> colors{}; // 0x00BBGGRR
    int32_t width = 0, height = 0;
    bool inframe = false;
};

// n palette indices to 32-bit pixels through the table conv; dst needs no alignment. Lines within
// 16 neighbouring entries go through in-register permutes where the host has AVX2, others through
// a plain table lookup; never a gather.
void convertline32(uint8_t* dst, const uint8_t* src, const uint32_t* conv, int n);

class tgfxoutpalwrapped : public tgfxoutpal {
  public:
    explicit tgfxoutpalwrapped(tgfxwrap* output = nullptr) : gfx(output) {}
    void setpalrange(int first, int count) override;
    bool canoutput() override { return gfx && gfx->canoutput(); }
    void init() override;
    void setscreensize(int w, int h) override;
    void framebegin() override;
    void frameend() override;
    void present() override;
    uint8_t* getline(int y) override;
    void lineend() override;

    tgfxwrap* gfx;
    int32_t xpos = 0, ypos = 0;
    bool nodirect8 = false;   // never write 8-bit lines straight into the surface
    bool leavelocked = false; // keep the surface locked at frame end

  private:
    void readformat();
    void convertspan(uint8_t* dst, const uint8_t* src, int n);
    void forgetshown() { shownvalid.assign(shownvalid.size(), 0); }
    uint8_t* framestart = nullptr;
    std::vector<uint8_t> linebuffer;
    int currentline = -1;
    std::array<uint32_t, 256> converted{};
    bool mode32 = false, mode16 = false, mode8 = false, palpending = false;
    // The indices each surface line was last converted from. On an output whose surface keeps its
    // pixels, a line (or a 16-pixel piece of it) whose indices and colours are unchanged since then
    // is left as it is: most lines of most frames repeat the frame before.
    std::vector<uint8_t> shown;
    std::vector<uint8_t> shownvalid;
    const uint8_t* shownframe = nullptr;
    int32_t shownpitch = 0;
    uint32_t showngeneration = 0;
};

} // namespace yub
