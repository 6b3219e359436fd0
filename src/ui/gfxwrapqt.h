// The "Qt" output: the surface is a QImage in system memory, painted over the client area with
// QPainter. It needs nothing but the widget library, so it is the output that always works.
#pragma once
#include "ui/gfxwrapqtbase.h"
#include <QImage>

namespace yub {

class tgfxwrapQt : public tgfxwrapqtbase {
  public:
    static constexpr int32_t classpriority = -100;
    using tgfxwrapqtbase::tgfxwrapqtbase;

    int32_t priority() const override { return classpriority; }
    std::string outputname() const override { return "Qt"; }
    void init() override;
    void setpal(const uint8_t* table) override;
    void getpal(uint8_t* table) override;
    void framebegin() override;
    void frameend() override;
    void drawscreen() override;

    // The last picture shown; painting reads this, never the surface being drawn.
    const QImage& shownimage() const { return shown; }

  protected:
    std::string classname() const override { return "tgfxwrapQt"; }
    void resized() override;

  private:
    void makeimage();
    QImage image;
    QImage shown;
    QImage::Format format = QImage::Format_RGB32;
};

} // namespace yub
