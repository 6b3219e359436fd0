// The VRAM viewer: background maps, tiles, sprites and palettes of the running machine, with the
// details of the entry under the mouse and palette editing. It redraws only what changed: VRAM
// writes reach it through the machine's watch hook, OAM and palettes are compared with copies.
#pragma once
#include <QImage>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;

namespace yub {

class tsettingsloop;
class tgb;
class tgbdrawyub;

// A picture the viewer draws into, shown at its size; reports the mouse over it.
class tvramarea : public QWidget {
  public:
    explicit tvramarea(QWidget* parent);
    QImage image;
    std::function<void(QPoint)> hover;
    std::function<void(QPoint)> click;
    void resizeimage(QSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

class TFormvram : public QWidget {
    Q_OBJECT
  public:
    explicit TFormvram(tsettingsloop& loop);
    ~TFormvram() override;

    // Marks everything changed and redraws the visible page.
    void refreshall();
    // Redraws what changed on the visible page (nothing while the debugger holds the machine).
    void refreshnow();
    // The same whether or not the debugger holds the machine (its stops and the user's hovering).
    void redraw();
    // Once per frame from the emulation: every fourth call, at most 20 times a second.
    void throttledrefresh();
    void invalidateall();
    bool suppressed = false;

    // The names of palette numbers: "BG 3", "OBJ 0", "BGP", "SGB1"...
    std::string palettename(int p) const;
    // The colour of palette p's colour c (0x00RRGGBB as QImage wants it); p -1: the fixed greys.
    QRgb palettecolor(int p, int c) const;

    // Pages and what they show, for tests and the hover details.
    QTabWidget* pages() const { return tabs; }
    tvramarea* tilesarea() const { return tilearea; }
    tvramarea* maparea_() const { return maparea; }
    tvramarea* oamarea_() const { return oamgrid; }
    tvramarea* screenarea() const { return screen; }
    tvramarea* palettearea() const { return palarea; }
    QString details() const; // the text of the visible page's details
    // Counters of what was drawn (tiles, map entries, sprites) since the window was made.
    int64_t drawntiles = 0, drawnentries = 0, drawnsprites = 0;
    // Palette editing: the box held and the three fields.
    int heldbox = -1;
    QLineEdit *editred = nullptr, *editgreen = nullptr, *editblue = nullptr;
    std::array<QRgb, 256> colors{}; // the palette output's table, with the viewer's DMG entries
    int hoveredline = -1, selectedsprite = -1;
    std::array<bool, 40> onhoveredline{};
    void hovertiles(QPoint at);
    void hovermap(QPoint at);
    void hoversprites(QPoint at);
    void hoverscreen(QPoint at);
    void clickpalette(QPoint at);
    bool applypaletteedit();
    // Whether a palette box can be edited (all on the colour console, the Super Game Boy's 16
    // colours in SGB mode), and its 15-bit colour.
    bool editablebox(int box) const;
    int boxvalue(int box) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    static void vramhook(void* obj, int bank, int offset);
    tgb& gb() const;
    void palettecheck();
    void layoutpages();
    void drawtile(QImage& into, QRect cell, int tile, int bank, bool signedmode, int palette, bool xflip,
                  bool yflip, bool transparent);
    void drawtilespage();
    void drawmappage();
    void drawoampage();
    void drawpalettepage();
    int tileindex(int byte, bool signedmode) const {
        return signedmode ? (byte >= 128 ? byte : byte + 256) : byte;
    }
    bool mapbase9c00() const;
    bool signedaddressing() const;
    int spritepalette(uint8_t attr) const;

    tsettingsloop& loop;
    tgbdrawyub& draw;
    void (*previoushook)(void*, int, int) = nullptr;
    void* previousobj = nullptr;
    std::function<void()> previousframeend;

    QTabWidget* tabs = nullptr;
    tvramarea *tilearea = nullptr, *tilezoom = nullptr, *maparea = nullptr, *mapzoom = nullptr;
    tvramarea *oamgrid = nullptr, *screen = nullptr, *palarea = nullptr;
    QLabel *tiledetails = nullptr, *mapdetails = nullptr, *oamdetails = nullptr, *paldetails = nullptr;
    QLabel *tilestretch = nullptr, *mapstretch = nullptr;
    QCheckBox *tilecolor = nullptr, *tilegrid = nullptr, *mapgrid = nullptr, *mapscroll = nullptr,
              *mappal = nullptr;
    QRadioButton *mapauto = nullptr, *map9800 = nullptr, *map9c00 = nullptr;
    QRadioButton *tileauto = nullptr, *tile8000 = nullptr, *tile8800 = nullptr;

    // What changed since the last drawing.
    std::array<bool, 768> tilechanged{};
    std::array<bool, 2048> entrychanged{};
    std::array<bool, 17> palchanged{}; // palette p at p + 1 (-1 to 15)
    std::array<bool, 40> spritechanged{};
    std::array<int, 768> guess{}, previousguess{};
    std::array<uint8_t, 128> palcopy{};
    std::array<uint8_t, 160> oamcopy{};
    int bgpcopy = -1, obp0copy = -1, obp1copy = -1, maplcdc = -1, oamlcdc = -1;
    int calls = 0;
    double lastrefresh = 0;
    bool& palflag(int p) { return palchanged[size_t(p + 1)]; }
};

} // namespace yub
