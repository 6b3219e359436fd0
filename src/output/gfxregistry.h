// The two registries of video outputs and filters, and the output selection that walks them.
#pragma once
#include "output/gfxwrap.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yub {

// A registered class: its name and rank are class-level answers, available without an instance.
struct tgfxclass {
    std::string name;
    int32_t priority = 0;
    std::function<std::unique_ptr<tgfxwrap>()> create;
};

// Outputs in registration order; the null output is always present. Back ends that need a
// windowing library register themselves at start-up of the program that links them.
std::vector<tgfxclass>& gfxoutputs();
void registergfxoutput(tgfxclass cls);
// Filters: "blocky", "scanlines50", "scanlines100", "blurry", "scale2x", "hq2x".
const std::vector<tgfxclass>& gfxfilters();
const tgfxclass* findgfxclass(const std::vector<tgfxclass>& list, const std::string& name); // no case

// Output selection: tries candidate outputs until one initialises.
class tgfxwraphelper {
  public:
    // The surface: the picture's size in a window and in full screen alike. The outputs draw into
    // a widget that scales the surface to the window or the whole screen; none switches the
    // display's mode, so a full-screen mode size would only shrink the picture into a corner.
    int32_t windowwidth = 160, windowheight = 144;
    int32_t bpp = 0;
    bool fullscreen = false, retry = false, stretchfilter = false, vsync = false, nosleep = false;
    bool integerscale = false;
    int32_t backbuffers = 1;
    double refreshrate = 0;
    const tgfxclass* chosen = nullptr; // none: automatic choice
    bool fallback = true;              // try the plain software back end after a chosen one
    std::string fallbackname = "Qt";
    // Called for each created candidate before init, for back ends that need a window.
    std::function<void(tgfxwrap&)> prepare;

    std::unique_ptr<tgfxwrap> select();
    std::string lasterror;

  private:
    std::vector<const tgfxclass*> candidates() const;
    std::unique_ptr<tgfxwrap> pass(const std::vector<const tgfxclass*>& list, bool full);
};

// The driver's chain: filter (when named and it initialises) in front of the output, then the
// frame blender when asked for, then the page repeater when pages must be repeated.
std::unique_ptr<tgfxwrap> buildgfxchain(std::unique_ptr<tgfxwrap> output, const std::string& doubler,
                                        bool blend, int vsyncmode);

} // namespace yub
