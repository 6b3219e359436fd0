#include "ui/gfxwrapqt.h"
#include <QPainter>
#include <cstring>

namespace yub {

namespace {

class tqtscreen : public QWidget {
  public:
    explicit tqtscreen(const tgfxwrapQt& output) : output(output) { setAttribute(Qt::WA_OpaquePaintEvent); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QImage& picture = output.shownimage();
        const QRect target = picturerect(size(), picture.width(), picture.height(), output.integerscale);
        // Black bars where the window's shape differs from the picture's.
        painter.fillRect(rect(), Qt::black);
        if (picture.isNull()) return;
        painter.setRenderHint(QPainter::SmoothPixmapTransform, output.stretchfilter);
        painter.drawImage(target, picture);
    }

  private:
    const tgfxwrapQt& output;
};

} // namespace

void tgfxwrapQt::init() {
    tgfxwrap::init();
    const int32_t bpp = wantedbpp ? wantedbpp : 32;
    switch (bpp) {
        case 8: format = QImage::Format_Indexed8; break;
        case 16: format = QImage::Format_RGB16; break;  // 5-6-5, red on top, as the pixel format rule
        case 24: format = QImage::Format_BGR888; break; // bytes blue, green, red: red shift 16
        case 32: format = QImage::Format_RGB32; break;
        default: throw tgfxerror("tgfxwrapQt.init: invalid bits per pixel");
    }
    if (width <= 0 || height <= 0) throw tgfxerror("tgfxwrapQt.init: width or height is 0");
    setpixelformat(bpp);
    makeimage();
    attach(new tqtscreen(*this));
    ready = 1;
}

void tgfxwrapQt::resized() { makeimage(); }

void tgfxwrapQt::makeimage() {
    QList<QRgb> colours = image.colorTable();
    image = QImage(width, height, format);
    if (format == QImage::Format_Indexed8) {
        colours.resize(256);
        image.setColorTable(colours);
    }
    image.fill(0);
    shown = image;
}

void tgfxwrapQt::setpal(const uint8_t* table) {
    if (format != QImage::Format_Indexed8 || image.isNull()) tgfxwrap::setpal(table);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = qRgb(table[i * 4], table[i * 4 + 1], table[i * 4 + 2]);
    image.setColorTable(colours);
}

void tgfxwrapQt::getpal(uint8_t* table) {
    if (format != QImage::Format_Indexed8 || image.isNull()) tgfxwrap::getpal(table);
    const QList<QRgb> colours = image.colorTable();
    std::memset(table, 0, 1024);
    for (int i = 0; i < 256 && i < colours.size(); ++i) {
        table[i * 4] = uint8_t(qRed(colours[i]));
        table[i * 4 + 1] = uint8_t(qGreen(colours[i]));
        table[i * 4 + 2] = uint8_t(qBlue(colours[i]));
    }
}

void tgfxwrapQt::framebegin() {
    if (surface) frameend();
    // bits() detaches from the picture last shown, so a repaint in mid-frame shows a whole frame.
    surface = image.bits();
    pitch = int32_t(image.bytesPerLine());
    surfacesize = int32_t(image.sizeInBytes());
}

void tgfxwrapQt::frameend() { surface = nullptr; }

void tgfxwrapQt::drawscreen() {
    shown = image;
    // Painted now, not at the next pass of the event loop: the driver paces frames by this call.
    if (screen && screen->isVisible()) screen->repaint();
}

} // namespace yub
