#include "ui/appicon.h"
#include <QPainter>

namespace yub {

QImage appicon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 64-unit grid, scaled to the size asked for.
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    // The body.
    p.setBrush(QColor(0xC8, 0xC4, 0xBE));
    p.drawRoundedRect(QRectF(12, 2, 40, 60), 4, 4);
    // Two speaker slots.
    p.setBrush(QColor(0xA8, 0xA4, 0x9E));
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(39 + i * 4, 51, 2, 8), 1, 1);
    // The screen's frame and the green picture with a sprite on it.
    p.setBrush(QColor(0x55, 0x55, 0x66));
    p.drawRoundedRect(QRectF(16, 7, 32, 26), 2, 2);
    p.setBrush(QColor(0x9B, 0xBC, 0x0F));
    p.drawRect(QRectF(21, 11, 22, 18));
    p.setBrush(QColor(0x30, 0x62, 0x30));
    p.drawRect(QRectF(29, 16, 6, 6));
    p.drawRect(QRectF(21, 26, 22, 3));
    // The pad and the two buttons.
    p.setBrush(QColor(0x33, 0x33, 0x33));
    p.drawRect(QRectF(18, 42, 10, 3.5));
    p.drawRect(QRectF(21.25, 38.75, 3.5, 10));
    p.setBrush(QColor(0x9C, 0x1E, 0x5A));
    p.drawEllipse(QRectF(36, 42, 6, 6));
    p.drawEllipse(QRectF(43, 38, 6, 6));
    return image;
}

} // namespace yub
