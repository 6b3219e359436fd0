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

// n palette indices to 32-bit pixels through the table conv; dst needs no alignment. Uses the
// host's vector gather where it has one.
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
    uint8_t* framestart = nullptr;
    std::vector<uint8_t> linebuffer;
    int currentline = -1;
    std::array<uint32_t, 256> converted{};
    bool mode32 = false, mode16 = false, mode8 = false, palpending = false;
};

} // namespace yub
