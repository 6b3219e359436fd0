// The common part of the two screen outputs that live inside a Qt window: the widget they show
// the picture in, put into the host widget of the main window and destroyed with the output.
#pragma once
#include "output/gfxwrap.h"
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace yub {

class tgfxwrapqtbase : public tgfxwrap {
  public:
    // host: the widget the picture fills; without one the output opens a window of its own.
    explicit tgfxwrapqtbase(QWidget* host = nullptr) : host(host) {}
    ~tgfxwrapqtbase() override;
    bool supportsmode(bool) override { return true; }
    void setscreensize(int32_t w, int32_t h) override;

    // Before init: the widget to show the picture in.
    void sethost(QWidget* widget) { host = widget; }
    QWidget* screenwidget() const { return screen; }
    // Why vsync is on or off, for "System info".
    std::string vsyncreason;

  protected:
    // The own name, for messages ("tgfxwrapQt.init: ...").
    virtual std::string classname() const = 0;
    // Puts the screen widget into the host (or shows it as a window) and takes ownership.
    void attach(QWidget* widget);
    // Called by setscreensize once the output is running, to resize its buffers.
    virtual void resized() {}

    QWidget* host;
    QPointer<QWidget> screen;
};

// The largest rectangle of the picture's shape that fits the area, centred: the picture keeps
// its proportions in full screen and in windows the user dragged to another shape. integer: the
// largest whole multiple of the picture that fits, so every pixel is as large as every other
// (the plain fit when not even one fits).
QRect picturerect(const QSize& area, int width, int height, bool integer = false);

} // namespace yub
