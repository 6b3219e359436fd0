// Wrappers that stand in front of an output: the doubler family (blocky, scanlines, blurry), Scale2x
// and hq2x, the frame blender and the page repeater.
#pragma once
#include "output/gfxwrap.h"
#include <array>

namespace yub {

// Averages of two pixels on whole words: per byte for 24 and 32 bits, per 5-6-5 field for 16.
inline uint32_t blend32(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F); }
inline uint32_t blend16pair(uint32_t a, uint32_t b) {
    return ((a >> 1) & 0x7BEF7BEF) + ((b >> 1) & 0x7BEF7BEF);
}
// dst[i] := blend(a[i], b[i]) over n bytes; 16-bit pixels when bpp is 16, bytes otherwise.
void blendbytes(uint8_t* dst, const uint8_t* a, const uint8_t* b, int n, int bpp);

// A 160 x 144 picture in an own page, rendered into a target of twice the size.
class tgfxwrapdoublerbase : public tgfxwrapproxy {
  public:
    int32_t numpages() override { return 1; }
    void init() override;
    void framebegin() override;
    void frameend() override { surface = nullptr; }
    void drawscreen() override;
    void setscreensize(int32_t w, int32_t h) override { width = w, height = h; }
    virtual void render() = 0;

  protected:
    std::vector<uint8_t> page;
    int32_t pageindex = 0, pagesize = 0, linepitch = 0, pagecount = 1;
    uint8_t targetreadable = 1;
};

class tgfxwrapdoubler : public tgfxwrapdoublerbase {
  public:
    void init() override;
    void render() override;

  protected:
    bool scanlines100 = false, scanlines50 = false, vblend = false, hblend = false;
    int32_t countdown = 0;
    std::vector<uint8_t> zeroline;

  private:
    void doubleline(uint8_t* dst, const uint8_t* src);
    std::vector<uint8_t> scratch; // one doubled line before horizontal blending
    std::vector<uint8_t> keep[2]; // doubled lines when the target cannot be read back
};

class tgfxwrapdoublerblocky : public tgfxwrapdoubler {
  public:
    std::string outputname() const override { return "blocky"; }
};
class tgfxwrapdoublerscanlines50 : public tgfxwrapdoubler {
  public:
    tgfxwrapdoublerscanlines50() { scanlines50 = true; }
    std::string outputname() const override { return "scanlines50"; }
};
class tgfxwrapdoublerscanlines100 : public tgfxwrapdoubler {
  public:
    tgfxwrapdoublerscanlines100() { scanlines100 = true; }
    std::string outputname() const override { return "scanlines100"; }
};
class tgfxwrapdoublerblurry : public tgfxwrapdoubler {
  public:
    tgfxwrapdoublerblurry() { vblend = hblend = true; }
    std::string outputname() const override { return "blurry"; }
};

class tgfxwrapscale2x : public tgfxwrapdoublerbase {
  public:
    std::string outputname() const override { return "scale2x"; }
    void init() override;
    void render() override;

  private:
    void (*row)(uint8_t* out0, uint8_t* out1, const uint8_t* above, const uint8_t* line, const uint8_t* below,
                int width) = nullptr;
};

class tgfxwraphq2x : public tgfxwrapdoublerbase {
  public:
    std::string outputname() const override { return "hq2x"; }
    void init() override;
    void render() override;

  private:
    std::array<uint8_t, 256> rotate{};
    std::vector<uint32_t> rows; // three picture lines, edge pixels repeated
};

class tgfxwrapantiflicker : public tgfxwrapproxy {
  public:
    std::string outputname() const override { return "antiflicker"; }
    int32_t numpages() override { return frames; }
    void init() override;
    void setscreensize(int32_t w, int32_t h) override { width = w, height = h; }
    void framebegin() override;
    void frameend() override;
    int32_t frames = 0; // 0: two

  private:
    std::vector<std::vector<uint8_t>> ring;
    int32_t index = 0, framesize = 0, linepitch = 0;
    bool firstdone = false;
};

class tgfxwrapfakepages : public tgfxwrapproxy {
  public:
    std::string outputname() const override { return "fakepages"; }
    int32_t numpages() override { return pages; }
    void init() override;
    void setscreensize(int32_t w, int32_t h) override { width = w, height = h; }
    void framebegin() override;
    void frameend() override { surface = nullptr; }
    void drawscreen() override { (void)drawpage(); }
    bool drawpage(); // true when the page index went back to the first page
    virtual void render();
    int32_t pages = 2;

  private:
    std::vector<std::vector<uint8_t>> ring;
    int32_t index = 0, pagesize = 0, linepitch = 0;
    uint8_t targetreadable = 1;
};

} // namespace yub
