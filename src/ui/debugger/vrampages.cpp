// The VRAM viewer's tile, map and sprite pages: layout, drawing of what changed, hover details.
#include "core/gb.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "ui/debugger/formvram.h"
#include "video/screenshot.h"
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>

namespace yub {

namespace {

constexpr QRgb gridcolor = 0xFFA0A0A0;

QString hex(uint32_t v, int digits) { return QString::fromStdString(hexdigits(v, digits)); }

// Cell sizes of the pages, from the space their tab gives them.
struct tlayout {
    int tilew = 8, tileh = 8, mapcell = 8, oamw = 60, oamh = 40;
};

tlayout layoutfor(QSize tab, bool wide) {
    tlayout l;
    const int w = tab.width() - 200, h = tab.height() - 10;
    l.tilew = std::max(1, (w - 2 - 31) / 32);
    l.tileh = std::max(1, (h - 2 - 31) / 24);
    l.mapcell = std::max(2, std::min((w - 31) / 32, (h - 31) / 32));
    const int gridw = std::max(160, tab.width() - (wide ? 340 : 180) - 20);
    l.oamw = gridw / 8;
    l.oamh = std::max(40, h / 5);
    return l;
}

} // namespace

bool TFormvram::mapbase9c00() const {
    if (map9800->isChecked()) return false;
    if (map9c00->isChecked()) return true;
    return gb().lcd.LCDC & 0x08;
}

bool TFormvram::signedaddressing() const {
    if (tile8000->isChecked()) return false;
    if (tile8800->isChecked()) return true;
    return !(gb().lcd.LCDC & 0x10);
}

int TFormvram::spritepalette(uint8_t attr) const {
    if (gb().model.gbcmode) return 8 + (attr & 7);
    return (attr & 0x10) ? 7 : 6;
}

void TFormvram::layoutpages() {
    const QSize tab = tabs->currentWidget() ? tabs->currentWidget()->size() : QSize(700, 450);
    const tlayout l = layoutfor(tab, width() > 900);
    const bool grid = tilegrid->isChecked();
    const int tw = grid ? l.tilew : l.tilew + 1, th = grid ? l.tileh : l.tileh + 1;
    tilearea->resizeimage(
        QSize(std::max(100, 32 * tw + (grid ? 2 + 31 : 0)), std::max(100, 24 * th + (grid ? 2 + 23 : 0))));
    tilestretch->setText(QString("stretch %1,%2").arg(tw).arg(th));
    const int mc = mapgrid->isChecked() ? l.mapcell : l.mapcell + 1;
    maparea->resizeimage(QSize(std::max(100, 32 * mc + (mapgrid->isChecked() ? 31 : 0)),
                               std::max(100, 32 * mc + (mapgrid->isChecked() ? 31 : 0))));
    mapstretch->setText(QString("%1,%2").arg(mc).arg(mc));
    oamgrid->resizeimage(QSize(8 * l.oamw, 5 * l.oamh));
    const int s = width() > 900 ? 2 : 1;
    screen->resizeimage(QSize(160 * s, 144 * s));
}

void TFormvram::drawtile(QImage& into, QRect cell, int tile, int bank, bool signedmode, int palette,
                         bool xflip, bool yflip, bool transparent) {
    (void)signedmode;
    QImage small(8, 8, QImage::Format_RGB32);
    const QRgb window = this->palette().color(QPalette::Window).rgb();
    const int index = bank * 384 + (tile % 384);
    for (int y = 0; y < 8; ++y) {
        const uint8_t* row = draw.tilerow(index, yflip ? 7 - y : y);
        for (int x = 0; x < 8; ++x) {
            const int c = row[xflip ? 7 - x : x] & 3;
            small.setPixel(x, y, transparent && c == 0 ? window : palettecolor(palette, c));
        }
    }
    QPainter p(&into);
    p.drawImage(cell, small);
}

void TFormvram::refreshnow() {
    if (!suppressed) redraw();
}

void TFormvram::redraw() {
    if (!isVisible()) return;
    draw.updatecache();
    palettecheck();
    const QString page = tabs->currentWidget()->objectName();
    if (page == "Tabtiles") drawtilespage();
    if (page == "Tabmap") drawmappage();
    if (page == "Taboam") drawoampage();
    if (page == "Tabpal") drawpalettepage();
    palchanged.fill(false);
}

void TFormvram::drawtilespage() {
    tgb& g = gb();
    const uint8_t* vram = g.vram();
    // Guess each tile's palette from the maps and the sprites that use it.
    guess.fill(-1);
    if (tilecolor->isChecked()) {
        const bool unsignedmode = g.lcd.LCDC & 0x10;
        for (int i = 0; i < 2048; ++i) {
            const uint8_t t = vram[0x1800 + i];
            const uint8_t attr = g.model.gbcmode ? vram[0x2000 + 0x1800 + i] : 0;
            const int bank = g.model.gbcmode ? (attr >> 3) & 1 : 0;
            guess[size_t(bank * 384 + tileindex(t, !unsignedmode))] = g.model.gbcmode ? attr & 7 : 4;
        }
        if (g.lcd.LCDC & 0x02) {
            const uint8_t* oam = g.oam();
            for (int j = 0; j < 40; ++j) {
                const uint8_t* s = oam + 4 * j;
                if (s[0] == 0 || s[0] >= 160 || s[1] == 0 || s[1] >= 168) continue;
                const int bank = g.model.gbcmode ? (s[3] >> 3) & 1 : 0;
                const int pal = spritepalette(s[3]);
                if (g.lcd.LCDC & 0x04) {
                    guess[size_t(bank * 384 + (s[2] & 0xFE))] = pal;
                    guess[size_t(bank * 384 + (s[2] | 1))] = pal;
                } else {
                    guess[size_t(bank * 384 + s[2])] = pal;
                }
            }
        }
    }
    for (size_t i = 0; i < 768; ++i)
        if (guess[i] != previousguess[i]) tilechanged[i] = true;
    previousguess = guess;

    const bool grid = tilegrid->isChecked();
    const QSize size = tilearea->image.size();
    const int bankgap = grid ? 2 : 0, blockgap = grid ? 1 : 0;
    const int w = (size.width() - bankgap - 31 * int(grid)) / 32,
              h = (size.height() - 2 * blockgap - 23 * int(grid)) / 24;
    const int pitchw = grid ? w + 1 : w, pitchh = grid ? h + 1 : h;
    QImage& img = tilearea->image;
    bool any = false;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < 32; ++c) {
            const int bank = c / 16;
            const int tile = 16 * r + (c & 15);
            const size_t index = size_t(bank * 384 + tile);
            const int pal = guess[index];
            if (!tilechanged[index] && !palflag(tilecolor->isChecked() ? pal : -1)) continue;
            const QRect cell(c * pitchw + (c / 16) * bankgap, r * pitchh + (r / 8) * blockgap, w, h);
            drawtile(img, cell, tile, bank, false, tilecolor->isChecked() ? pal : -1, false, false, false);
            ++drawntiles;
            any = true;
        }
    tilechanged.fill(false);
    if (grid && any) {
        QPainter p(&img);
        p.setPen(QColor::fromRgb(gridcolor));
        for (int c = 0; c < 32; ++c) {
            const int x = c * pitchw + (c / 16) * bankgap + w;
            p.drawLine(x, 0, x, img.height());
            if (c == 15) p.fillRect(x, 0, bankgap + 1, img.height(), QColor::fromRgb(gridcolor));
        }
        for (int r = 0; r < 24; ++r) {
            const int y = r * pitchh + (r / 8) * blockgap + h;
            p.drawLine(0, y, img.width(), y);
            if (r % 8 == 7) p.fillRect(0, y, img.width(), blockgap + 1, QColor::fromRgb(gridcolor));
        }
    }
    if (any) tilearea->update();
}

void TFormvram::drawmappage() {
    tgb& g = gb();
    const uint8_t* vram = g.vram();
    const int lcdc = int(g.lcd.LCDC & 0x18);
    if ((mapauto->isChecked() || tileauto->isChecked()) && lcdc != maplcdc) entrychanged.fill(true);
    maplcdc = lcdc;
    const int base = mapbase9c00() ? 1024 : 0;
    const bool signedmode = signedaddressing();
    const bool grid = mapgrid->isChecked();
    QImage& img = maparea->image;
    const int cell = (img.width() - 31 * int(grid)) / 32;
    const int pitch = grid ? cell + 1 : cell;
    bool any = false;
    for (int i = 0; i < 1024; ++i) {
        const int e = base + i;
        const uint8_t t = vram[0x1800 + e];
        const uint8_t attr = g.model.gbcmode ? vram[0x2000 + 0x1800 + e] : 0;
        const int bank = g.model.gbcmode ? (attr >> 3) & 1 : 0;
        const int tile = tileindex(t, signedmode);
        const int pal = mappal->isChecked() ? (g.model.gbcmode ? attr & 7 : 4) : -1;
        if (!entrychanged[size_t(e)] && !tilechanged[size_t(bank * 384 + tile)] && !palflag(pal)) continue;
        const QRect r((i & 31) * pitch, (i >> 5) * pitch, cell, cell);
        drawtile(img, r, tile, bank, signedmode, pal, attr & 0x20, attr & 0x40, false);
        ++drawnentries;
        any = true;
    }
    entrychanged.fill(false);
    tilechanged.fill(false);
    QPainter p(&img);
    if (grid && any) {
        p.setPen(QColor::fromRgb(gridcolor));
        for (int k = 0; k < 32; ++k) {
            p.drawLine(k * pitch + cell, 0, k * pitch + cell, img.height());
            p.drawLine(0, k * pitch + cell, img.width(), k * pitch + cell);
        }
    }
    p.end();
    maparea->update();
    // The screen's rectangle is drawn over the picture when it is shown, not into it.
    if (mapscroll->isChecked()) {
        QImage shown = img.copy();
        QPainter q(&shown);
        q.setPen(QPen(Qt::red, 2));
        const int x = g.lcd.SCX * img.width() / 256, y = g.lcd.SCY * img.height() / 256;
        const int w = 160 * img.width() / 256, h = 144 * img.height() / 256;
        for (int dx : {0, -img.width()})
            for (int dy : {0, -img.height()}) q.drawRect(x + dx, y + dy, w, h);
        q.end();
        std::swap(maparea->image, shown);
        maparea->repaint();
        std::swap(maparea->image, shown);
    }
}

void TFormvram::drawoampage() {
    tgb& g = gb();
    const uint8_t* oam = g.oam();
    const int lcdc = int(g.lcd.LCDC & 0x04);
    if (lcdc != oamlcdc) spritechanged.fill(true);
    oamlcdc = lcdc;
    const int height = (g.lcd.LCDC & 0x04) ? 16 : 8;
    QImage& img = oamgrid->image;
    const int cw = img.width() / 8, ch = img.height() / 5, e = std::max(8, img.width() / 20);
    const QRgb window = palette().color(QPalette::Window).rgb();
    // Sprites on the hovered line: the first ten are drawn, the rest are not.
    int onlinecount = 0;
    std::array<int, 40> order{};
    for (int j = 0; j < 40; ++j) order[size_t(j)] = onhoveredline[size_t(j)] ? ++onlinecount : 0;
    bool any = false;
    for (int j = 0; j < 40; ++j) {
        const uint8_t* s = oam + 4 * j;
        const int bank = g.model.gbcmode ? (s[3] >> 3) & 1 : 0;
        const int pal = spritepalette(s[3]);
        const bool tilesdirty = tilechanged[size_t(bank * 384 + (height == 16 ? (s[2] & 0xFE) : s[2]))] ||
                                (height == 16 && tilechanged[size_t(bank * 384 + (s[2] | 1))]);
        if (!spritechanged[size_t(j)] && std::equal(s, s + 4, oamcopy.begin() + 4 * j) && !palflag(pal) &&
            !tilesdirty)
            continue;
        std::copy(s, s + 4, oamcopy.begin() + 4 * j);
        const QRect cell((j & 7) * cw, (j / 8) * ch, cw, ch);
        QPainter p(&img);
        p.fillRect(cell, QColor(window));
        p.end();
        const bool yflip = s[3] & 0x40;
        if (height == 16) {
            drawtile(img, QRect(cell.x() + 2, cell.y() + 8, e, e), yflip ? (s[2] | 1) : (s[2] & 0xFE), bank,
                     false, pal, s[3] & 0x20, yflip, true);
            drawtile(img, QRect(cell.x() + 2, cell.y() + 8 + e, e, e), yflip ? (s[2] & 0xFE) : (s[2] | 1),
                     bank, false, pal, s[3] & 0x20, yflip, true);
        } else {
            drawtile(img, QRect(cell.x() + 2, cell.y() + 8, e, e), s[2], bank, false, pal, s[3] & 0x20, yflip,
                     true);
        }
        QPainter q(&img);
        q.setPen(Qt::black);
        for (int k = 0; k < 4; ++k) q.drawText(cell.x() + e + 6, cell.y() + 12 + 12 * k, hex(s[k], 2) + " ");
        // Off the screen: crossed out.
        if (s[0] > 159 || s[0] <= 16 - height) {
            q.setPen(QPen(Qt::red, 1));
            q.drawLine(cell.x() + 2, cell.y() + 8, cell.x() + 2 + e, cell.y() + 8 + e * height / 8);
        }
        if (order[size_t(j)]) {
            q.setPen(QPen(order[size_t(j)] > 10 ? Qt::red : Qt::black, 2));
            q.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        ++drawnsprites;
        any = true;
    }
    spritechanged.fill(false);
    if (any) oamgrid->update();
    // The game's picture, with the selected sprite's place marked.
    trgbimage picture;
    if (loop.capturepicture(picture) && picture.width > 0) {
        QImage frame(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                     QImage::Format_RGB888);
        QPainter p(&screen->image);
        p.drawImage(screen->image.rect(), frame);
        if (selectedsprite >= 0) {
            const uint8_t* s = oam + 4 * selectedsprite;
            const double k = double(screen->image.width()) / 160;
            p.setPen(QPen(Qt::red, 2));
            const QPointF corner((s[1] - 8) * k, (s[0] - 16) * k);
            p.drawLine(QPointF(0, 0), corner);
            p.drawRect(QRectF(corner, QSizeF(8 * k, height * k)));
        }
        screen->update();
    }
}

void TFormvram::hovertiles(QPoint at) {
    const QSize size = tilearea->image.size();
    const bool grid = tilegrid->isChecked();
    const int w = (size.width() - 2 * int(grid) - 31 * int(grid)) / 32 + int(grid);
    const int h = (size.height() - 2 * int(grid) - 23 * int(grid)) / 24 + int(grid);
    int x = at.x(), y = at.y();
    if (grid && x >= 16 * w + 2) x -= 2;
    const int column = std::clamp(x / std::max(1, w), 0, 31);
    if (grid) y -= (y / std::max(1, 8 * h + 1));
    const int row = std::clamp(y / std::max(1, h), 0, 23);
    const int bank = column / 16;
    const int tile = 16 * row + (column & 15);
    const int pal = guess[size_t(bank * 384 + tile)];
    tiledetails->setText(QString("tile number %1\ntile address %2:%3\nguessed palette %4")
                             .arg(hex(uint32_t(tile & 0xFF), 2))
                             .arg(bank)
                             .arg(hex(uint32_t(0x8000 + 0x100 * row + 0x10 * (column & 15)), 4))
                             .arg(QString::fromStdString(palettename(pal))));
    drawtile(tilezoom->image, tilezoom->image.rect(), tile, bank, false, tilecolor->isChecked() ? pal : -1,
             false, false, false);
    tilezoom->update();
    tilearea->setToolTip(tiledetails->text());
}

void TFormvram::hovermap(QPoint at) {
    tgb& g = gb();
    const bool grid = mapgrid->isChecked();
    const int cell = (maparea->image.width() - 31 * int(grid)) / 32 + int(grid);
    const int x = (at.x() / std::max(1, cell)) & 31, y = (at.y() / std::max(1, cell)) & 31;
    const int e = (mapbase9c00() ? 1024 : 0) + 32 * y + x;
    const uint8_t t = g.vram()[0x1800 + e];
    const uint8_t attr = g.model.gbcmode ? g.vram()[0x2000 + 0x1800 + e] : 0;
    const int bank = g.model.gbcmode ? (attr >> 3) & 1 : 0;
    const int tile = tileindex(t, signedaddressing());
    const int pal = g.model.gbcmode ? attr & 7 : 4;
    mapdetails->setText(
        QString("X %1 Y %2\ntile %3 attr %4\nmap address %5\ntile address %6:%7\n%8%9%10\n%11")
            .arg(hex(uint32_t(x), 2), hex(uint32_t(y), 2), hex(t, 2), hex(attr, 2),
                 hex(uint32_t(0x9800 + e), 4))
            .arg(bank)
            .arg(hex(uint32_t(0x8000 + 16 * tile), 4))
            .arg(attr & 0x20 ? "X flip " : "", attr & 0x40 ? "Y flip " : "", attr & 0x80 ? "priority" : "",
                 QString::fromStdString(palettename(pal))));
    drawtile(mapzoom->image, mapzoom->image.rect(), tile, bank, false, mappal->isChecked() ? pal : -1,
             attr & 0x20, attr & 0x40, false);
    mapzoom->update();
    maparea->setToolTip(mapdetails->text());
}

void TFormvram::hoversprites(QPoint at) {
    const int cw = std::max(1, oamgrid->image.width() / 8), ch = std::max(1, oamgrid->image.height() / 5);
    const int j = std::clamp(at.x() / cw, 0, 7) + 8 * std::clamp(at.y() / ch, 0, 4);
    selectedsprite = j;
    if (hoveredline >= 0) {
        for (int k = 0; k < 40; ++k)
            if (onhoveredline[size_t(k)]) spritechanged[size_t(k)] = true;
        onhoveredline.fill(false);
        hoveredline = -1;
    }
    const uint8_t* s = gb().oam() + 4 * j;
    const int bank = gb().model.gbcmode ? (s[3] >> 3) & 1 : 0;
    oamdetails->setText(QString("Y %1 X %2 tile %3 attr %4\n%5%6%7\nOAM address %8\ntile address %9:%10\n%11")
                            .arg(hex(s[0], 2), hex(s[1], 2), hex(s[2], 2), hex(s[3], 2),
                                 s[3] & 0x20 ? "X flip " : "", s[3] & 0x40 ? "Y flip " : "",
                                 s[3] & 0x80 ? "priority" : "", hex(uint32_t(0xFE00 + 4 * j), 4))
                            .arg(bank)
                            .arg(hex(uint32_t(0x8000 + 16 * s[2]), 4))
                            .arg(QString::fromStdString(palettename(spritepalette(s[3])))));
    oamgrid->setToolTip(oamdetails->text());
    redraw();
}

void TFormvram::hoverscreen(QPoint at) {
    selectedsprite = -1;
    const int s = std::max(1, screen->image.width() / 160);
    hoveredline = at.y() / s;
    const int height = (gb().lcd.LCDC & 0x04) ? 16 : 8;
    const uint8_t* oam = gb().oam();
    for (int j = 0; j < 40; ++j) {
        const int top = oam[4 * j] - 16;
        const bool on = top <= hoveredline && hoveredline < top + height;
        if (on != onhoveredline[size_t(j)]) spritechanged[size_t(j)] = true;
        onhoveredline[size_t(j)] = on;
    }
    redraw();
}

QString TFormvram::details() const {
    const QString page = tabs->currentWidget()->objectName();
    if (page == "Tabtiles") return tiledetails->text();
    if (page == "Tabmap") return mapdetails->text();
    if (page == "Taboam") return oamdetails->text();
    return paldetails->text();
}

} // namespace yub
