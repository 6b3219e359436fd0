// The video output: a surface of pixels in the output's own format that a client locks, fills and
// shows. Back ends put it on a screen (or nowhere); wrappers stand in front of a target output and
// forward to it after filtering.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub {

struct tgfxerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class tgfxwrap {
  public:
    tgfxwrap() = default;
    virtual ~tgfxwrap();
    tgfxwrap(const tgfxwrap&) = delete;
    tgfxwrap& operator=(const tgfxwrap&) = delete;

    // Virtual operations in their fixed slot order. Class-level answers (priority, outputname) are
    // static functions of each class as well; the virtual forms answer for the instance.
    virtual bool takechanged();
    virtual int32_t numpages() { return 1; }
    virtual bool vsyncactive() { return false; }
    virtual bool isdirectxoutput() { return false; }
    virtual int32_t priority() const { return 0; }
    virtual bool supportsmode(bool fullscreen) { return (void)fullscreen, false; }
    virtual bool secondmodequery(bool fullscreen) { return !fullscreen; }
    virtual std::string outputname() const = 0;
    virtual std::string describe() { return outputname(); }
    virtual void init();
    virtual void setpal(const uint8_t* table); // 256 entries of red, green, blue, unused
    virtual void getpal(uint8_t* table);
    virtual void setscreensize(int32_t w, int32_t h) = 0;
    virtual void framebegin();
    virtual void frameend();
    virtual void drawscreen();
    virtual bool canoutput() { return true; }

    // Applies the pixel format rule to bitsperpixel; false (and bytes per pixel 0) when refused.
    bool setpixelformat(int32_t bpp);
    // A software surface of the current size and bits per pixel, rows padded to 4 bytes.
    void fakeinitialise();

    // Own buffer (outputs without a surface of their own).
    std::vector<uint8_t> ownbuffer;
    int32_t ownpitch = 0;
    // The surface holds what the client last wrote from one frame to the next and nothing else
    // writes it, so a client may leave unchanged pixels alone; surfacegeneration counts the times
    // its pixels were lost (made again, cleared).
    bool keepspixels = false;
    uint32_t surfacegeneration = 0;
    // Current surface: null while unlocked. The pitch is signed: consumers step by adding it.
    uint8_t* surface = nullptr;
    int32_t pitch = 0;
    int32_t surfacesize = 0;
    int32_t bitsperpixel = 0, bytesperpixel = 0;
    int32_t redshift = 0, greenshift = 0, blueshift = 0, redbits = 0, greenbits = 0, bluebits = 0;
    uint8_t ready = 0, changed = 0;
    int32_t width = 0, height = 0;
    // Settings the output selection writes before init.
    int32_t wantedbpp = 0;
    bool fullscreen = false, stretchfilter = false, vsyncwanted = false, nosleep = false;
    bool integerscale = false; // shown at whole multiples of its size only
    int32_t backbuffers = 1;
    // Picked by the automatic choice, not named by the user: an output that would work but poorly
    // here (OpenGL on a software renderer) declines, and the next one is taken.
    bool automatic = false;
    double refreshrate = 0;
    // Called by a back end that created its surface again, so the client reads the format again.
    std::function<void()> formatchanged;
    uint8_t surfacereadable = 1;
};

// Derives the class-level output name the way the registries show it: the class name without
// its family prefix; a name without the prefix stays whole.
std::string stripprefix(const std::string& classname, const std::string& prefix);

// Base of all wrappers: owns its target and forwards to it.
class tgfxwrapproxy : public tgfxwrap {
  public:
    std::unique_ptr<tgfxwrap> target;

    int32_t numpages() override { return target->numpages(); }
    bool vsyncactive() override { return target->vsyncactive(); }
    int32_t priority() const override { return -200; }
    bool supportsmode(bool) override { return true; }
    std::string describe() override { return outputname() + "->" + target->describe(); }
    void init() override;
    void setpal(const uint8_t* table) override { target->setpal(table); }
    void getpal(uint8_t* table) override { target->getpal(table); }
    void setscreensize(int32_t w, int32_t h) override;
    void framebegin() override;
    void frameend() override;
    void drawscreen() override { target->drawscreen(); }
    virtual void syncfromtarget();
};

// Output to nowhere: a software surface that tests, the headless program and thumbnail machines
// draw into.
class tgfxwrapnull : public tgfxwrap {
  public:
    static constexpr int32_t classpriority = -200;
    int32_t priority() const override { return classpriority; }
    bool supportsmode(bool) override { return true; }
    std::string outputname() const override { return "null"; }
    void init() override;
    void setscreensize(int32_t w, int32_t h) override;
    void setpal(const uint8_t* table) override;
    void getpal(uint8_t* table) override;

    uint8_t palette[1024] = {};
};

} // namespace yub
