// The output seam: pixel formats, the null output, wrappers and the choice of back end.
#include "errorof.h"
#include "output/filters.h"
#include "output/gfxregistry.h"
#include <cstring>
#include <gtest/gtest.h>

using namespace yub;

namespace {

using yubtest::errorof;

// Stand-ins for screen back ends: they record the order in which the selection tries them.
std::vector<std::string> tried;
// Inherits the null output so that an init that does not fail leaves a usable memory surface.
struct fakeoutput : tgfxwrapnull {
    std::string name;
    int32_t rank;
    bool windowedonly, fails;
    fakeoutput(std::string n, int32_t r, bool w, bool f)
        : name(std::move(n)), rank(r), windowedonly(w), fails(f) {}
    int32_t priority() const override { return rank; }
    std::string outputname() const override { return name; }
    // Refuses full screen for windowed-only back ends; the selection then passes over them without
    // calling init, so no " full" entry for them reaches tried.
    bool supportsmode(bool full) override { return !(full && windowedonly); }
    void init() override {
        // Recorded before the throw, so that failed attempts show up in the order too.
        tried.push_back(name + (fullscreen ? " full" : " window"));
        if (fails) throw tgfxerror(name + ".init: no device");
        tgfxwrapnull::init();
    }
};
struct fakeflags {
    bool failall = false;
};
fakeflags flags;

// The static guard keeps a second call from registering the same names twice.
void registerfakes() {
    static bool done = false;
    if (done) return;
    done = true;
    auto add = [](std::string n, int32_t r, bool w) {
        // flags.failall is read when an output is created, not when it is registered, so a test
        // can switch failure on and off afterwards.
        registergfxoutput(
            {n, r, [n, r, w] { return std::unique_ptr<tgfxwrap>(new fakeoutput(n, r, w, flags.failall)); }});
    };
    // Registered out of priority order on purpose: sorting by rank gives Direct3D (100),
    // DirectDraw (0), GDI (-100), OpenGL (-199).
    add("DirectDraw", 0, false);
    add("Direct3D", 100, false);
    add("OpenGL", -199, true);
    add("GDI", -100, true);
}

} // namespace

TEST(PixelFormat, RuleByBitsPerPixel) {
    struct fcase {
        int bpp;
        bool ok;
        int bytes, rshift, gshift, rbits, gbits, bbits;
    };
    // The shifts follow from the bit counts with blue lowest: at 16 bits green starts at 5 and red
    // at 5 + 6 = 11. Eight bits is accepted with no colour fields, and a refused depth leaves a
    // new object's fields at 0.
    for (const fcase c : {fcase{8, true, 1, 0, 0, 0, 0, 0},
                          {16, true, 2, 11, 5, 5, 6, 5},
                          {24, true, 3, 16, 8, 8, 8, 8},
                          {32, true, 4, 16, 8, 8, 8, 8},
                          {15, false, 0, 0, 0, 0, 0, 0},
                          {0, false, 0, 0, 0, 0, 0, 0}}) {
        SCOPED_TRACE(c.bpp);
        tgfxwrapnull o;
        EXPECT_EQ(o.setpixelformat(c.bpp), c.ok);
        EXPECT_EQ(o.bytesperpixel, c.bytes);
        EXPECT_EQ(o.redshift, c.rshift);
        EXPECT_EQ(o.greenshift, c.gshift);
        EXPECT_EQ(o.blueshift, 0);
        EXPECT_EQ(o.redbits, c.rbits);
        EXPECT_EQ(o.greenbits, c.gbits);
        EXPECT_EQ(o.bluebits, c.bbits);
    }
}

TEST(NullOutput, SurfaceRowsArePaddedToFourBytes) {
    tgfxwrapnull o;
    o.wantedbpp = 24;
    o.setscreensize(5, 3);
    o.init();
    // 5 pixels of 3 bytes make 15, rounded up to 16; three such rows take 48 bytes.
    EXPECT_EQ(o.ownpitch, 16);
    EXPECT_EQ(o.ownbuffer.size(), 48u);
    EXPECT_TRUE(o.ready);
    // Reading the change flag clears it, so the second call returns false.
    EXPECT_TRUE(o.takechanged());
    EXPECT_FALSE(o.takechanged());
    o.framebegin();
    // The surface pointer is set only between framebegin and frameend; drawing code must not keep
    // it.
    EXPECT_EQ(o.surface, o.ownbuffer.data());
    EXPECT_EQ(o.pitch, 16);
    o.frameend();
    EXPECT_EQ(o.surface, nullptr);
}

TEST(NullOutput, Failures) {
    tgfxwrapnull o;
    EXPECT_EQ(errorof([&] { o.init(); }), "tgfxwrapnull.init: width or height is 0");
    o.setscreensize(4, 4);
    o.wantedbpp = 12;
    EXPECT_EQ(errorof([&] { o.init(); }), "unsupported bits per pixel");
    o.wantedbpp = 0; // no desktop: 32 bits
    o.init();
    EXPECT_EQ(o.bitsperpixel, 32);
    uint8_t pal[1024] = {};
    // At 32 bits there is no palette, so both calls end in the base class's refusal.
    EXPECT_EQ(errorof([&] { o.setpal(pal); }), "tgfxwrap.setpal: operation not supported");
    EXPECT_EQ(errorof([&] { o.getpal(pal); }), "tgfxwrap.getpal: operation not supported");
    o.framebegin();
    // Resizing is refused while a frame is open, since surface then points into ownbuffer.
    EXPECT_EQ(errorof([&] { o.setscreensize(8, 8); }), "tgfxwrapnull.setscreensize: called inside frame");
    o.frameend();
    o.bitsperpixel = 0;
    EXPECT_EQ(errorof([&] { o.fakeinitialise(); }), "tgfxwrap.fakeinitialise: bpp = 0");
}

TEST(NullOutput, PaletteAtEightBits) {
    tgfxwrapnull o;
    o.wantedbpp = 8;
    o.setscreensize(4, 4);
    o.init();
    uint8_t in[1024], out[1024] = {};
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats, so shifted or
    // swapped bytes would show.
    for (int i = 0; i < 1024; ++i) in[i] = uint8_t(i * 7);
    o.setpal(in);
    o.getpal(out);
    EXPECT_EQ(0, std::memcmp(in, out, 1024));
}

TEST(Wrappers, NeedATargetAndDescribeTheChain) {
    tgfxwrapdoublerblurry b;
    EXPECT_EQ(errorof([&] { b.init(); }), "proxy: orig not set");
    auto out = std::make_unique<tgfxwrapnull>();
    out->setscreensize(320, 288);
    out->init();
    // The wrapper takes ownership of an output that is already initialised; its own init then
    // halves 320x288 to 160x144, the size the caller draws at.
    b.target = std::move(out);
    b.init();
    EXPECT_EQ(b.describe(), "blurry->null");
    EXPECT_EQ(b.width, 160);
    EXPECT_EQ(b.height, 144);
    EXPECT_EQ(b.priority(), -200);
    EXPECT_EQ(stripprefix("tgfxwrapdoublerblocky", "tgfxwrapdoubler"), "blocky");
    // A name without the prefix comes back unchanged.
    EXPECT_EQ(stripprefix("tgfxwrapscale2x", "tgfxwrapdoubler"), "tgfxwrapscale2x");
}

TEST(Registry, FiltersInTheirOrder) {
    std::vector<std::string> names;
    for (auto& c : gfxfilters()) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"blocky", "scanlines50", "scanlines100", "blurry", "scale2x",
                                               "hq2x"}));
    // Lookup ignores case and returns null for an unknown name.
    EXPECT_NE(findgfxclass(gfxfilters(), "HQ2X"), nullptr);
    EXPECT_EQ(findgfxclass(gfxfilters(), "auto"), nullptr);
}

TEST(OutputSelection, CandidateOrder) {
    registerfakes();
    flags.failall = true;
    struct scase {
        const char* chosen; // null: automatic
        bool full, retry;
        std::vector<std::string> expected;
    };
    const scase cases[] = {
        {nullptr, false, false, {"Direct3D window", "DirectDraw window", "GDI window", "OpenGL window"}},
        // A back end chosen by name; the plain software back end follows it.
        {"DirectDraw", false, false, {"DirectDraw window", "GDI window"}},
        // Full screen that nothing can meet is retried windowed; windowed is never retried.
        {nullptr,
         true,
         true,
         {"Direct3D full", "DirectDraw full", "Direct3D window", "DirectDraw window", "GDI window",
          "OpenGL window"}},
        {"GDI", true, true, {"GDI window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen ? c.chosen : "auto");
        tried.clear();
        tgfxwraphelper h;
        // Tried after a back end chosen by name. When the choice is GDI itself it is not tried
        // twice, and its refusal of full screen leaves just "GDI window".
        h.fallbackname = "GDI";
        h.fullscreen = c.full;
        h.retry = c.retry;
        if (c.chosen) h.chosen = findgfxclass(gfxoutputs(), c.chosen);
        auto out = h.select();
        EXPECT_EQ(tried, c.expected);
        EXPECT_EQ(out, nullptr); // never the null output unless named
        EXPECT_NE(h.lasterror.find(".init: no device"), std::string::npos);
    }
    tgfxwraphelper named;
    named.chosen = findgfxclass(gfxoutputs(), "NULL");
    auto null = named.select();
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->outputname(), "null");
    flags.failall = false;
    tgfxwraphelper h;
    auto out = h.select();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->outputname(), "Direct3D");
    // The selection itself gave the output a size; with a width of 0 the inherited init would have
    // thrown.
    EXPECT_EQ(out->width, 160);
}

TEST(Chain, FailingFilterIsDroppedAndTheOutputHalved) {
    auto out = std::make_unique<tgfxwrapnull>();
    out->wantedbpp = 8;
    out->setscreensize(320, 288);
    out->init();
    // hq2x refuses 8 bits per pixel; the frame blender too.
    auto chain = buildgfxchain(std::move(out), "hq2x", true, 0);
    EXPECT_EQ(chain->describe(), "null");
    // With no doubling filter left, the 320 pixel output is shrunk to the 160 pixels the caller
    // draws.
    EXPECT_EQ(chain->width, 160);

    auto out32 = std::make_unique<tgfxwrapnull>();
    out32->setscreensize(320, 288);
    out32->init();
    chain = buildgfxchain(std::move(out32), "Scale2x", true, 0);
    // The description runs from the outermost wrapper, which the caller draws into, to the real
    // output. Only scale2x halves the size: 320 becomes 160, and the blender keeps it.
    EXPECT_EQ(chain->describe(), "antiflicker->scale2x->null");
    EXPECT_EQ(chain->width, 160);
}
