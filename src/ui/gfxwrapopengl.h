// The "OpenGL" output: the surface lives in system memory and is uploaded as a texture each shown
// frame, then drawn as one quad over the client area, with nearest filtering ("blocky") or linear
// filtering ("blurry"). Presentation waits for the vertical blank when the platform grants a swap
// interval.
#pragma once
#include "ui/gfxwrapqtbase.h"

namespace yub {

class tgfxwrapOpenGL : public tgfxwrapqtbase {
  public:
    static constexpr int32_t classpriority = 100;
    using tgfxwrapqtbase::tgfxwrapqtbase;

    int32_t priority() const override { return classpriority; }
    std::string outputname() const override { return "OpenGL"; }
    bool secondmodequery(bool) override { return true; }
    bool vsyncactive() override { return vsync; }
    void init() override;
    void drawscreen() override;

    // The context the widget got has no swap interval: presenting does not wait for the vertical
    // blank after all.
    void swapdenied();

    // Whether an OpenGL context can be made on this platform at all.
    static bool available(std::string* why = nullptr);
    // The name of the platform's OpenGL renderer ("llvmpipe (LLVM ...)", a GPU's name); empty
    // when there is no context.
    static std::string renderer();
    // Whether that renderer draws on the CPU: presenting through it costs more than painting.
    static bool softwarerenderer(const std::string& name);

  protected:
    std::string classname() const override { return "tgfxwrapOpenGL"; }
    void resized() override;

  private:
    bool vsync = false;
};

} // namespace yub
