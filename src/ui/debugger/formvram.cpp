/*
 * Builds the viewer's four-tab window, gathers the marks that say what has to be drawn again, and
 * draws and edits the palettes. VRAM writes reach vramhook, which only sets marks; the loop's
 * frame-end hook then leads through throttledrefresh to refreshnow. Where the look changes without
 * a write, as with an option, a tab, a size or showing the window, invalidateall has to run before
 * redraw. In the palette page a click chooses heldbox, drawpalettepage fills the three fields from
 * it, and applypaletteedit writes them back. A field's style sheet doubles as its "being edited"
 * flag, which the drawing, the Escape key and the apply step all rely on.
 */
#include "ui/debugger/formvram.h"
#include "core/gb.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "ui/guard.h"
#include "video/screenshot.h"
#include <QButtonGroup>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <chrono>

namespace yub {

namespace {

// Indexed by colour number, lightest first; palettecolor hands these out for a negative palette
// number.
constexpr QRgb greys[4] = {0xFFFFFF, 0xB0B0B0, 0x686868, 0x000000};
constexpr QRgb gridcolor = 0xFFA0A0A0;
constexpr int panelwidth = 190;

QString hex(uint32_t v, int digits) { return QString::fromStdString(hexdigits(v, digits)); }

// The steady clock does not jump when the system time is set, so the interval measured in
// throttledrefresh cannot turn negative.
double seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The input has red in its lowest byte while QRgb has blue there, so the outer bytes swap:
// 0x102030 becomes red 30, green 20, blue 10. qRgb also sets the alpha to 255.
QRgb fromcolorref(uint32_t c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QLabel* detailslabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    l->setMinimumWidth(panelwidth - 20);
    return l;
}

} // namespace

// --- drawing areas --------------------------------------------------------------------------------

tvramarea::tvramarea(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports mouse moves only while a button is held, and hover would stay
    // silent.
    setMouseTracking(true);
    // Qt then skips clearing the background before a paint. This holds because the widget is fixed
    // to the image's size, so paintEvent covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// An unchanged size keeps the picture, so partial redraws can build on it. A new size drops it,
// and the fill is needed because a fresh QImage has undefined pixels. Fixing the widget to the
// same size makes mouse positions equal to image pixels.
void tvramarea::resizeimage(QSize size) {
    if (image.size() == size) return;
    image = QImage(size, QImage::Format_RGB32);
    image.fill(palette().color(QPalette::Window));
    setFixedSize(size);
}

void tvramarea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void tvramarea::mouseMoveEvent(QMouseEvent* e) {
    // An area may have no handler, and calling an empty std::function would throw.
    if (hover) guarded(this, [&] { hover(e->position().toPoint()); });
}

void tvramarea::mousePressEvent(QMouseEvent* e) {
    if (click) guarded(this, [&] { click(e->position().toPoint()); });
}

// --- the window -----------------------------------------------------------------------------------

TFormvram::TFormvram(tsettingsloop& loop) : QWidget(nullptr, Qt::Window), loop(loop), draw(loop.renderer()) {
    setWindowTitle("yub vram viewer");
    setMinimumSize(450, 330);
    auto* outer = new QVBoxLayout(this);
    tabs = new QTabWidget(this);
    tabs->setObjectName("PageControl1");
    outer->addWidget(tabs);
    auto page = [this](const char* name, const char* title) {
        auto* w = new QWidget(tabs);
        w->setObjectName(name);
        new QHBoxLayout(w);
        tabs->addTab(w, title);
        return w;
    };
    // Makes a fixed-width side column with its own vertical layout; check and the code below add
    // to that layout, so it must exist first.
    auto panel = [](QWidget* page) {
        auto* p = new QWidget(page);
        p->setFixedWidth(panelwidth);
        auto* l = new QVBoxLayout(p);
        l->setContentsMargins(0, 0, 0, 0);
        return p;
    };
    // Adds the box to its parent's layout at once, so the order of the calls is the order on
    // screen. It listens to clicked, which setChecked does not emit, so ticking the box by code
    // draws nothing.
    auto check = [this](QWidget* parent, const char* name, const char* text) {
        auto* c = new QCheckBox(text, parent);
        c->setObjectName(name);
        c->setChecked(true);
        connect(c, &QCheckBox::clicked, this, [this] {
            invalidateall();
            redraw();
        });
        parent->layout()->addWidget(c);
        return c;
    };

    // BG map.
    QWidget* mappage = page("Tabmap", "BG map");
    maparea = new tvramarea(mappage);
    mappage->layout()->addWidget(maparea);
    QWidget* mappanel = panel(mappage);
    mappage->layout()->addWidget(mappanel);
    // Takes the addresses of three member pointers and fills them in, so the members are valid
    // only after the call. The first choice, "Auto" in both uses, starts selected.
    auto radios = [this, mappanel](const char* title, std::array<QRadioButton**, 3> out,
                                   std::array<const char*, 3> names, std::array<const char*, 3> texts) {
        auto* g = new QGroupBox(title, mappanel);
        auto* l = new QHBoxLayout(g);
        auto* group = new QButtonGroup(g);
        for (int i = 0; i < 3; ++i) {
            *out[size_t(i)] = new QRadioButton(texts[size_t(i)], g);
            (*out[size_t(i)])->setObjectName(names[size_t(i)]);
            group->addButton(*out[size_t(i)]);
            l->addWidget(*out[size_t(i)]);
            connect(*out[size_t(i)], &QRadioButton::clicked, this, [this] {
                invalidateall();
                redraw();
            });
        }
        (*out[0])->setChecked(true);
        mappanel->layout()->addWidget(g);
    };
    radios("Map", {&mapauto, &map9800, &map9c00}, {"Radiomapmapauto", "Radiomapmap9800", "Radiomapmap9c00"},
           {"Auto", "9800", "9C00"});
    radios("Tiles", {&tileauto, &tile8000, &tile8800},
           {"Radiomaptileauto", "Radiomaptile8000", "Radiomaptile8800"}, {"Auto", "8000", "8800"});
    mapgrid = check(mappanel, "Checkmapgrid", "Grid");
    mapscroll = check(mappanel, "Checkmapscroll", "scyx");
    mappal = check(mappanel, "Checkmappal", "pal");
    mapdetails = detailslabel(mappanel);
    mappanel->layout()->addWidget(mapdetails);
    mapzoom = new tvramarea(mappanel);
    mapzoom->resizeimage(QSize(96, 96));
    mappanel->layout()->addWidget(mapzoom);
    mapstretch = new QLabel(mappanel);
    mapstretch->setObjectName("Labelmapstretch");
    mappanel->layout()->addWidget(mapstretch);
    static_cast<QVBoxLayout*>(mappanel->layout())->addStretch();
    maparea->hover = [this](QPoint p) { hovermap(p); };

    // Tiles.
    QWidget* tilepage = page("Tabtiles", "Tiles");
    tilearea = new tvramarea(tilepage);
    tilepage->layout()->addWidget(tilearea);
    QWidget* tilepanel = panel(tilepage);
    tilepage->layout()->addWidget(tilepanel);
    tilecolor = check(tilepanel, "Checktilecolor", "show paletted");
    tilegrid = check(tilepanel, "Checktilesgrid", "Grid");
    tiledetails = detailslabel(tilepanel);
    tilepanel->layout()->addWidget(tiledetails);
    tilezoom = new tvramarea(tilepanel);
    tilezoom->resizeimage(QSize(128, 128));
    tilepanel->layout()->addWidget(tilezoom);
    tilestretch = new QLabel(tilepanel);
    tilestretch->setObjectName("Labeltilestretch");
    tilepanel->layout()->addWidget(tilestretch);
    static_cast<QVBoxLayout*>(tilepanel->layout())->addStretch();
    tilearea->hover = [this](QPoint p) { hovertiles(p); };

    // OAM.
    QWidget* oampage = page("Taboam", "OAM");
    oamgrid = new tvramarea(oampage);
    oampage->layout()->addWidget(oamgrid);
    QWidget* oampanel = new QWidget(oampage);
    new QVBoxLayout(oampanel);
    oampage->layout()->addWidget(oampanel);
    screen = new tvramarea(oampanel);
    oampanel->layout()->addWidget(screen);
    auto* oamgroup = new QGroupBox("Details", oampanel);
    new QVBoxLayout(oamgroup);
    oamdetails = detailslabel(oamgroup);
    oamgroup->layout()->addWidget(oamdetails);
    oampanel->layout()->addWidget(oamgroup);
    static_cast<QVBoxLayout*>(oampanel->layout())->addStretch();
    oamgrid->hover = [this](QPoint p) { hoversprites(p); };
    screen->hover = [this](QPoint p) { hoverscreen(p); };

    // Palettes.
    QWidget* palpage = page("Tabpal", "Palettes");
    palarea = new tvramarea(palpage);
    palarea->resizeimage(QSize(420, 340));
    palpage->layout()->addWidget(palarea);
    QWidget* palpanel = panel(palpage);
    palpage->layout()->addWidget(palpanel);
    paldetails = detailslabel(palpanel);
    palpanel->layout()->addWidget(paldetails);
    for (auto [field, name] :
         {std::pair{&editred, "Editpalred"}, {&editgreen, "Editpalgreen"}, {&editblue, "Editpalblue"}}) {
        *field = new QLineEdit(palpanel);
        (*field)->setObjectName(name);
        (*field)->setMaxLength(2);
        (*field)->setFixedWidth(40);
        (*field)->setReadOnly(true);
        palpanel->layout()->addWidget(*field);
        // textEdited comes from typing only, not from setText, so filling the fields in
        // drawpalettepage does not mark them.
        connect(*field, &QLineEdit::textEdited, this, [field = *field] {
            field->setStyleSheet("background: #FFFF80; color: black;"); // an edit in progress
        });
        connect(*field, &QLineEdit::returnPressed, this, [this] { applypaletteedit(); });
    }
    static_cast<QVBoxLayout*>(palpanel->layout())->addStretch();
    palarea->hover = [this](QPoint p) {
        if (heldbox >= 0) return;
        (void)p;
    };
    palarea->click = [this](QPoint p) { clickpalette(p); };

    // Connected only after all the tabs are added: adding the first tab already changes the
    // current index, which would lay out and draw pages whose widgets did not exist yet.
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        layoutpages();
        invalidateall();
        redraw();
    });
    guess.fill(-1);
    previousguess.fill(-1);

    // The machine tells the viewer of VRAM changes, after whoever listened before.
    tgb& g = gb();
    // The former callback and its object are kept as a pair, since vramhook must pass that object
    // back when it calls on.
    previoushook = g.vramwatch;
    previousobj = g.vramwatchobj;
    g.vramwatch = &TFormvram::vramhook;
    g.vramwatchobj = this;
    previousframeend = loop.hooks.frameend;
    // The earlier frame-end handler still runs, and before the viewer's own work.
    loop.hooks.frameend = [this] {
        if (previousframeend) previousframeend();
        throttledrefresh();
    };
    resize(900, 520);
    invalidateall();
}

TFormvram::~TFormvram() {
    tgb& g = gb();
    // Restores the former watcher only while this window is the registered one, so a listener
    // installed later is not overwritten.
    if (g.vramwatchobj == this) {
        g.vramwatch = previoushook;
        g.vramwatchobj = previousobj;
    }
    loop.hooks.frameend = previousframeend;
}

tgb& TFormvram::gb() const { return loop.machine(); }

// Static, because the machine keeps a plain function pointer and hands the window back as obj.
// Offsets below 0x1800 are tile data, 16 bytes a tile and 384 tiles a bank: bank 1, offset 0x0010
// marks tile 385. The rest are the two maps, 2048 entries in all: offset 0x1C05 marks entry 1029.
// The bank is ignored there, so a write in either bank marks the same entry.
void TFormvram::vramhook(void* obj, int bank, int offset) {
    auto* v = static_cast<TFormvram*>(obj);
    if (offset < 0x1800)
        v->tilechanged[size_t(bank * 384 + offset / 16)] = true;
    else
        v->entrychanged[size_t(offset & 0x7FF)] = true;
    if (v->previoushook) v->previoushook(v->previousobj, bank, offset);
}

// Only sets marks; the caller draws. The two LCDC copies become -1, a value no 8-bit register can
// hold, so they cannot match the current one.
void TFormvram::invalidateall() {
    tilechanged.fill(true);
    entrychanged.fill(true);
    palchanged.fill(true);
    spritechanged.fill(true);
    maplcdc = oamlcdc = -1;
}

void TFormvram::refreshall() {
    // A hidden window can skip the work because showEvent marks everything again.
    if (!isVisible()) return;
    if (heldbox >= 0 && !gb().model.gbcmode) heldbox = -1; // no longer editable
    invalidateall();
    redraw();
}

void TFormvram::throttledrefresh() {
    // The counter advances even while the window is hidden. At 60 calls a second this lets 15
    // through; at 600 it lets 150 through, and the time limit below holds those to 20.
    if (++calls % 4 != 0 || !isVisible()) return;
    const double now = seconds();
    if (now - lastrefresh < 0.05) return;
    // Set only when a refresh really happens, so rejected calls do not push the next one back.
    lastrefresh = now;
    refreshnow();
}

void TFormvram::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutpages();
    invalidateall();
    redraw();
}

void TFormvram::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Layout comes first: an image that gets a new size loses its content, so everything is then
    // marked and drawn afresh.
    layoutpages();
    invalidateall();
    redraw();
}

void TFormvram::keyPressEvent(QKeyEvent* event) {
    // Any field with a style sheet counts as an edit in progress. The first Escape then abandons
    // the edit and a second one closes the window.
    const bool editing =
        editred->styleSheet().size() || editgreen->styleSheet().size() || editblue->styleSheet().size();
    if (event->key() == Qt::Key_Escape && !editing)
        close();
    else if (event->key() == Qt::Key_Escape) {
        // The marks must go before the drawing, which refills only unmarked fields with the stored
        // values.
        for (QLineEdit* e : {editred, editgreen, editblue}) e->setStyleSheet({});
        drawpalettepage();
    } else
        QWidget::keyPressEvent(event);
}

// --- palettes -------------------------------------------------------------------------------------

std::string TFormvram::palettename(int p) const {
    // On the colour console 0-7 are background and 8-15 sprite palettes. Otherwise only the
    // numbers handled below have a name; the others give an empty string, which leaves their row
    // without a label.
    if (gb().model.gbcmode) {
        if (p >= 0 && p < 8) return "BG " + std::to_string(p);
        if (p >= 8 && p < 16) return "OBJ " + std::to_string(p - 8);
        return {};
    }
    if (gb().model.sgbmode && p >= 0 && p < 4) return "SGB" + std::to_string(p);
    switch (p) {
        case 4: return "BGP";
        case 6: return "OBP0";
        case 7: return "OBP1";
        default: return {};
    }
}

// Palettes begin at entry 4 of the table, four entries each: palette 4, colour 0 is entry 20. The
// colour number is cut to two bits, the palette number is not checked above.
QRgb TFormvram::palettecolor(int p, int c) const {
    if (p < 0) return greys[c & 3];
    return colors[size_t(4 + 4 * p + (c & 3))];
}

// Brings the colour table up to date and marks palettes that differ from the last copies. The
// whole output table is copied first, because the DMG branch then replaces entries 20 to 35 with
// its own.
void TFormvram::palettecheck() {
    tgb& g = gb();
    const tgfxoutpal& out = loop.paletteoutput();
    for (size_t i = 0; i < 256; ++i) colors[i] = fromcolorref(out.colors[i]);
    if (g.model.gbcmode) {
        // Each palette is four colours of two bytes, so palette 9 lies at bytes 72 to 79. The copy
        // is renewed only where it differs.
        for (int p = 0; p < 16; ++p)
            if (!std::equal(g.palram.begin() + 8 * p, g.palram.begin() + 8 * p + 8,
                            palcopy.begin() + 8 * p)) {
                palflag(p) = true;
                std::copy(g.palram.begin() + 8 * p, g.palram.begin() + 8 * p + 8, palcopy.begin() + 8 * p);
            }
        return;
    }
    // Held as int because the copies start at -1, which makes the first comparison differ for
    // every register value.
    const int bgp = g.lcd.BGP, obp0 = g.lcd.OBP0, obp1 = g.lcd.OBP1;
    // Palettes 4 and 5 both follow BGP but take their colours from different output entries, so
    // they are marked together.
    if (bgp != bgpcopy) palflag(4) = palflag(5) = true;
    if (obp0 != obp0copy) palflag(6) = true;
    if (obp1 != obp1copy) palflag(7) = true;
    bgpcopy = bgp, obp0copy = obp0, obp1copy = obp1;
    // The Super Game Boy changed its colours: every palette is drawn again.
    if (auto* sgbdraw = dynamic_cast<tgbdrawyubsgb*>(&draw); sgbdraw && sgbdraw->sgbpalchanged) {
        // Cleared once seen, so one colour change causes one full marking.
        sgbdraw->sgbpalchanged = false;
        for (int p = -1; p < 8; ++p) palflag(p) = true;
    }
    // The DMG colours after each palette register, kept in the viewer's copy of the table so the
    // output's own entries stay the renderer's. The SGB colours sprites as the background.
    const bool sgbcolours = g.model.sgbmode && !loop.settings.SGBnocolors;
    const int obj0 = sgbcolours ? 4 : 12, obj1 = sgbcolours ? 4 : 16;
    // Each register holds four 2-bit shades, colour 0 lowest. With BGP 0x1B, colour 0 has shade 3,
    // so entry 20 takes output entry 7, and colour 3 has shade 0, so entry 23 takes output entry
    // 4.
    for (int c = 0; c < 4; ++c) {
        colors[size_t(20 + c)] = fromcolorref(out.colors[size_t(4 + ((bgp >> (2 * c)) & 3))]);
        colors[size_t(24 + c)] = fromcolorref(out.colors[size_t(8 + ((bgp >> (2 * c)) & 3))]);
        colors[size_t(28 + c)] = fromcolorref(out.colors[size_t(obj0 + ((obp0 >> (2 * c)) & 3))]);
        colors[size_t(32 + c)] = fromcolorref(out.colors[size_t(obj1 + ((obp1 >> (2 * c)) & 3))]);
    }
}

namespace {
// The Super Game Boy palette entry a box shows: palettes 0-3, four colours each.
int sgbentry(int box) { return (box / 4) * 16 + (box & 3); }
} // namespace

// In colour mode the number is not range-checked, so callers test heldbox for -1 themselves.
bool TFormvram::editablebox(int box) const {
    return gb().model.gbcmode || (gb().model.sgbmode && box >= 0 && box < 16);
}

// Ask editablebox first, since outside colour mode the number goes straight to the Super Game
// Boy's table. Palette RAM has the low byte first: box 5 is bytes 10 and 11. In SGB mode box 5 is
// entry 17, as palettes lie 16 entries apart.
int TFormvram::boxvalue(int box) const {
    if (gb().model.gbcmode) return gb().palram[size_t(2 * box)] | gb().palram[size_t(2 * box + 1)] << 8;
    return loop.sgb().palettes()[size_t(sgbentry(box))];
}

// Returns false and changes nothing when no editable box is held, editing is switched off, or a
// field is not a hexadecimal number up to 1F. The fields then keep their marks and text, so the
// entry can be corrected.
bool TFormvram::applypaletteedit() {
    if (heldbox < 0 || !editablebox(heldbox) || !loop.settings.RegClick) return false;
    const auto r = readhex(editred->text().toStdString()), g = readhex(editgreen->text().toStdString()),
               b = readhex(editblue->text().toStdString());
    if (!r || !g || !b || *r > 31 || *g > 31 || *b > 31) return false;
    // Five bits a colour with red lowest: fields 1F, 10 and 00 give 31 + 32 * 16 = 543, or 0x021F.
    const auto value = uint16_t(*r + 32 * *g + 1024 * *b);
    tgb& m = gb();
    if (m.model.gbcmode) {
        // Both bytes are stored before the renderer is told of either, so it does not see half of
        // the new colour.
        m.palram[size_t(2 * heldbox)] = uint8_t(value);
        m.palram[size_t(2 * heldbox + 1)] = uint8_t(value >> 8);
        draw.palwrite(2 * heldbox);
        draw.palwrite(2 * heldbox + 1);
    } else {
        // Colour 0 of a Super Game Boy palette is colour 0 of all four.
        loop.sgb().setsgbcolor(sgbentry(heldbox), value);
        palettecheck();
        loop.sgb().sgbrefresh();
    }
    draw.invalidate();
    draw.updatecache();
    // With the marks gone the redraw rewrites the fields from the stored value, so a typed "1"
    // comes back as "01".
    for (QLineEdit* e : {editred, editgreen, editblue}) e->setStyleSheet({});
    drawpalettepage();
    return true;
}

void TFormvram::clickpalette(QPoint at) {
    for (int i = 0; i < 64; ++i) {
        // Must stay the same rectangle as in drawpalettepage, or clicks miss the drawn boxes. Box
        // 37 is colour 1 of palette 9: column 1 of the right half, row 1, so x is 280 and y is 60.
        // A click between boxes leaves the held one as it is.
        const QRect box(40 + 40 * (i & 3) + 200 * (i / 32), 20 + 40 * ((i / 4) & 7), 28, 24);
        if (!box.contains(at)) continue;
        const bool editable = editablebox(i);
        heldbox = editable ? i : -1;
        for (QLineEdit* e : {editred, editgreen, editblue}) {
            e->setReadOnly(!editable || !loop.settings.RegClick);
            // Drops an unfinished edit of the previous box; otherwise its text would stay and
            // could be applied to the new one.
            e->setStyleSheet({});
        }
        drawpalettepage();
        return;
    }
}

// Draws the whole page each time, without looking at the marks. palettecheck has to run first, as
// the boxes are painted from the table it fills.
void TFormvram::drawpalettepage() {
    palettecheck();
    QImage& img = palarea->image;
    img.fill(palette().color(QPalette::Window));
    QPainter p(&img);
    for (int row = 0; row < 16; ++row)
        p.drawText(QRect(200 * (row / 8), 20 + 40 * (row & 7), 38, 24), Qt::AlignVCenter,
                   QString::fromStdString(palettename(row)));
    for (int i = 0; i < 64; ++i) {
        const QRect box(40 + 40 * (i & 3) + 200 * (i / 32), 20 + 40 * ((i / 4) & 7), 28, 24);
        // Box i is palette i / 4, colour i & 3, which is the same entry palettecolor would pick.
        p.fillRect(box, QColor(colors[size_t(4 + i)]));
        if (editablebox(i))
            p.drawText(QRect(box.x() - 4, box.bottom() + 1, 36, 14), Qt::AlignCenter,
                       hex(uint32_t(boxvalue(i)), 4));
        if (i == heldbox) {
            p.setPen(QPen(Qt::red, 2));
            p.drawRect(box.adjusted(-1, -1, 1, 1));
            // Put back so that the values under the following boxes are not written in red.
            p.setPen(Qt::black);
        }
    }
    p.end();
    if (heldbox >= 0 && editablebox(heldbox)) {
        const int value = boxvalue(heldbox);
        // The reverse of the packing in applypaletteedit: 0x021F splits into 31, 16 and 0.
        const int parts[3] = {value & 31, (value >> 5) & 31, (value >> 10) & 31};
        QLineEdit* fields[3] = {editred, editgreen, editblue};
        // A field being typed in keeps its text, so a redraw while the machine runs does not wipe
        // the edit.
        for (int k = 0; k < 3; ++k)
            if (fields[k]->styleSheet().isEmpty()) fields[k]->setText(hex(uint32_t(parts[k]), 2));
        paldetails->setText(QString("palette %1\ncolour %2")
                                .arg(QString::fromStdString(palettename(heldbox / 4)))
                                .arg(heldbox & 3));
    }
    palarea->update();
}

} // namespace yub
