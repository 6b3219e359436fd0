#include "ui/debugger/formiomap.h"
#include "cart/mbc1.h"
#include "cart/mbcbase.h"
#include "core/gb.h"
#include "debugger/iomapunits.h"
#include "debugger/textutil.h"
#include "settings/settingsloop.h"
#include "sound/gbsound.h"
#include "ui/debugger/formdebugger.h"
#include "ui/guard.h"
#include "ui/inputbox.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace yub {

namespace {

QString hex(uint32_t v, int digits) { return QString::fromStdString(hexdigits(v, digits)); }
QString units(const std::optional<int32_t>& v) { return v ? QString::number(*v) : QString("-"); }

const char* const lcdcnames[8] = {"BG", "OBJ", "OBJ", "BG", "CHR", "WIN", "WIN", "LCD"};
const char* const lcdctexts[8][2] = {{"off", "on"},
                                     {"off", "on"},
                                     {"8x8", "8x16"},
                                     {"9800-9bff", "9c00-9fff"},
                                     {"8800-97ff", "8000-8fff"},
                                     {"off", "on"},
                                     {"9800-9bff", "9c00-9fff"},
                                     {"off", "on"}};
const char* const interruptnames[5] = {"40 VBlank", "48 LCD", "50 Timer", "58 Serial", "60 Joypad"};
const char* const interruptfigures[5] = {"VBlank", "LCD", "Timer", "Serial", "Joypad"};

// The channel whose frequency a register of 0xFF13, 0xFF14, ... holds; -1 for none.
int frequencychannel(uint16_t a) {
    switch (a) {
        case 0xFF13:
        case 0xFF14: return 0;
        case 0xFF18:
        case 0xFF19: return 1;
        case 0xFF1D:
        case 0xFF1E: return 2;
        default: return -1;
    }
}

} // namespace

// --- the edit box ---------------------------------------------------------------------------------

tioedit::tioedit(QWidget* parent, int digits, bool blanks) : QLineEdit(parent), blanks(blanks) {
    setMaxLength(digits);
    setFixedWidth(fontMetrics().horizontalAdvance('0') * (digits + 1) + 10);
    connect(this, &QLineEdit::textEdited, this, &tioedit::edited);
}

void tioedit::show(const QString& text) {
    if (editing_) return; // the user's typing stays until Enter or Escape
    setText(text);
    before = text;
}

void tioedit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    before = text();
}

void tioedit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (editing_) endedit(true);
}

void tioedit::edited(const QString& typed) {
    if (!editable()) {
        setText(before);
        return;
    }
    QString kept;
    for (QChar c : typed)
        if (isxdigit(c.toLatin1()) || (blanks && c == ' ')) kept += c;
    if (kept != typed) setText(kept.left(maxLength()));
    editing_ = true;
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0x80)); // light yellow (0x80FFFF as 0x00BBGGRR)
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
}

void tioedit::endedit(bool restore) {
    editing_ = false;
    setPalette(QPalette());
    if (restore) setText(before);
}

void tioedit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!editing_) return;
        // No longer an edit while it is applied: the window shows the machine's value in it.
        editing_ = false;
        setPalette(QPalette());
        bool taken = false;
        guarded(this, [&] { taken = apply && apply(text().toStdString()); });
        if (taken)
            clearFocus();
        else
            setText(before);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (editing_)
            endedit(true);
        else if (escape)
            escape();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// --- the window -----------------------------------------------------------------------------------

TFormiomap::TFormiomap(TFormdebugger& debugger) : QWidget(nullptr, Qt::Tool), debugger(debugger) {
    setWindowTitle("yub IO map");
    // The groups sit in a scrolled area: the window can be made smaller than all of them, and it
    // opens no larger than the screen it is on.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* grid = new QGridLayout(content);
    auto group = [&](const char* title, int row, int column, int rowspan = 1, int colspan = 1) {
        auto* g = new QGroupBox(title, content);
        new QGridLayout(g);
        grid->addWidget(g, row, column, rowspan, colspan, Qt::AlignTop);
        return g;
    };
    registergroup(group("LCD", 0, 0), {{0xFF40, "LCDC"},
                                       {0xFF41, "STAT"},
                                       {0xFF42, "SCY"},
                                       {0xFF43, "SCX"},
                                       {0xFF44, "LY"},
                                       {0xFF45, "LYC"},
                                       {0xFF46, "DMA"},
                                       {0xFF47, "BGP"},
                                       {0xFF48, "OBP0"},
                                       {0xFF49, "OBP1"},
                                       {0xFF4A, "WY"},
                                       {0xFF4B, "WX"}});
    registergroup(group("various", 0, 1), {{0xFF70, "SVBK"},
                                           {0xFF4F, "VBK"},
                                           {0xFF4D, "KEY1"},
                                           {0xFF00, "JOYP"},
                                           {0xFF01, "SB"},
                                           {0xFF02, "SC"},
                                           {0xFF04, "DIV"},
                                           {0xFF05, "TIMA"},
                                           {0xFF06, "TMA"},
                                           {0xFF07, "TAC"},
                                           {0xFF0F, "IF"},
                                           {0xFFFF, "IE"}});
    registergroup(group("Sound 1", 0, 2),
                  {{0xFF10, "ENT1"}, {0xFF11, "LEN1"}, {0xFF12, "ENV1"}, {0xFF13, "FRQ1"}, {0xFF14, "KIK1"}});
    registergroup(group("Sound 2", 0, 3),
                  {{0xFF15, "N/A"}, {0xFF16, "LEN2"}, {0xFF17, "ENV2"}, {0xFF18, "FRQ2"}, {0xFF19, "KIK2"}});
    registergroup(group("Sound 3", 0, 4),
                  {{0xFF1A, "ON_3"}, {0xFF1B, "LEN3"}, {0xFF1C, "ENV3"}, {0xFF1D, "FRQ3"}, {0xFF1E, "KIK3"}});
    registergroup(group("Sound 4", 0, 5),
                  {{0xFF1F, "N/A"}, {0xFF20, "LEN4"}, {0xFF21, "ENV4"}, {0xFF22, "FRQ4"}, {0xFF23, "KIK4"}});

    QGroupBox* lcdc = group("LCDC (FF40)", 1, 0, 1, 2);
    for (int bit = 7; bit >= 0; --bit) {
        addcheck(lcdc, QString("b%1 %2").arg(bit).arg(lcdcnames[bit]), [this, bit](bool on) {
            const uint8_t v = gb().debugread(0xFF40);
            writeregister(0xFF40, uint8_t(on ? v | 1 << bit : v & ~(1 << bit)));
        });
        addfigure(lcdc, QString("LCDC%1").arg(bit), {});
    }
    QGroupBox* stat = group("STAT (FF41)", 1, 2);
    const char* statnames[4] = {"b3 HBlank (mode0) int", "b4 Vblank (mode1) int", "b5 OAM (mode2) int",
                                "b6 LY=LYC int"};
    for (int bit = 6; bit >= 3; --bit)
        addcheck(stat, statnames[bit - 3], [this, bit](bool on) {
            const uint8_t v = gb().debugread(0xFF41);
            writeregister(0xFF41, uint8_t(on ? v | 1 << bit : v & ~(1 << bit)));
        });
    addcheck(stat, "b2 LY=LYC", [this](bool) { updateiomap(); }); // the hardware's own flag
    addfigure(stat, "mode", "mode");

    QGroupBox* ints = group("IF, IE", 1, 3, 1, 2);
    for (int i = 0; i < 5; ++i) {
        addcheck(ints, QString("IF %1").arg(interruptfigures[i]), [this, i](bool on) {
            const uint8_t v = gb().debugread(0xFF0F);
            writeregister(0xFF0F, uint8_t(on ? v | 1 << i : v & ~(1 << i)));
        });
        addcheck(ints, interruptnames[i], [this, i](bool on) {
            const uint8_t v = gb().debugread(0xFFFF);
            writeregister(0xFFFF, uint8_t(on ? v | 1 << i : v & ~(1 << i)));
        });
        addfigure(ints, interruptfigures[i], {});
    }

    mbcgroup = group("MBC", 1, 5);
    auto cart = [this] { return dynamic_cast<tcartmbcbase*>(gb().cart()); };
    addedit(mbcgroup, "ROM", 3, [cart](uint32_t v) {
        if (!cart()) return false;
        cart()->setrombank(int(v));
        return true;
    });
    addedit(mbcgroup, "RAM", 2, [cart](uint32_t v) {
        if (!cart()) return false;
        cart()->setrambank(int(v));
        return true;
    });
    addcheck(mbcgroup, "enabled", [cart](bool on) {
        if (cart()) cart()->setramenable(on);
    });
    // The mode as a program sets it: a write to 0x6000-0x7FFF, so the banks are mapped anew.
    addcheck(mbcgroup, "mbc1mode", [this](bool on) {
        if (dynamic_cast<tcartmbc1*>(gb().cart())) gb().cart()->writerom(0x6000, on ? 1 : 0);
    });
    addedit(mbcgroup, "Lowrom", 3, [cart](uint32_t v) {
        if (!cart() || !cart()->bank0selectable) return false;
        cart()->setbank(0x0000, int(v));
        return true;
    });

    gbcdma = group("GBC DMA", 2, 0);
    addedit(gbcdma, "FF51/2 src", 4, [this](uint32_t v) {
        gb().dma.hdmasrc = uint16_t(v & 0xFFF0);
        return true;
    });
    addedit(gbcdma, "FF53/4 dest", 4, [this](uint32_t v) {
        gb().dma.hdmadst = uint16_t(v & 0xFFF0);
        return true;
    });
    addedit(gbcdma, "FF55 count", 2, [this](uint32_t v) {
        writeregister(0xFF55, uint8_t(v));
        return true;
    });
    gbcpal = group("GBC pal", 2, 1);
    for (auto [a, name] : {std::pair{0xFF68, "BCPS"}, {0xFF69, "BCPD"}, {0xFF6A, "OCPS"}, {0xFF6B, "OCPD"}})
        registerrows.emplace_back(
            uint16_t(a), addedit(gbcpal, hex(uint32_t(a), 4) + " " + name, 2, [this, at = a](uint32_t v) {
                writeregister(uint16_t(at), uint8_t(v));
                return true;
            }));
    gbcbanks = group("GBC banks", 2, 2);
    addedit(gbcbanks, "FF4F VRAM", 1, [this](uint32_t v) {
        writeregister(0xFF4F, uint8_t(v));
        return true;
    });
    addedit(gbcbanks, "FF70 WRAM", 1, [this](uint32_t v) {
        writeregister(0xFF70, uint8_t(v));
        return true;
    });
    QGroupBox* control = group("sound control", 2, 3);
    for (auto [a, name] : {std::pair{0xFF24, "VOL"}, {0xFF25, "L/R"}, {0xFF26, "ON"}})
        registerrows.emplace_back(
            uint16_t(a), addedit(control, hex(uint32_t(a), 4) + " " + name, 2, [this, at = a](uint32_t v) {
                writeregister(uint16_t(at), uint8_t(v));
                return true;
            }));
    QGroupBox* cpu = group("CPU mode", 2, 4);
    addcheck(cpu, "double speed", [this](bool on) { gb().setspeed(on); });
    addcheck(cpu, "halted", [this](bool on) {
        gb().cpu.HALT = on;
        if (!on) gb().speed.STOP = 0;
    });
    QGroupBox* divider = group("internal divider", 2, 5);
    addfigure(divider, "divider", "divider");
    addfigure(divider, "clock", "clock");

    QGroupBox* wave = group("wave pattern (FF3x)", 3, 0, 1, 3);
    tioedit* waveedit = addedit(wave, "wave", 35, nullptr);
    waveedit->setFixedWidth(waveedit->fontMetrics().horizontalAdvance('0') * 37 + 10);
    waveedit->apply = [this](const std::string& text) {
        std::string digits;
        for (char c : text)
            if (c != ' ') digits += c;
        if (digits.size() != 32 || !gb().sound) return false;
        tgbsound& s = *gb().sound;
        bool changed = false;
        for (int i = 0; i < 16; ++i) {
            const auto b = uint8_t(*readhex(digits.substr(size_t(2 * i), 2)));
            if (s.wave[i] != b) s.wave[i] = b, changed = true;
        }
        if (changed) s.wavechanged();
        applied();
        return true;
    };
    // The wave box is wider than the others: blanks between its groups are kept.
    waveedit->setMaxLength(35);

    QGroupBox* timer = group("Timer", 3, 3, 1, 2);
    addcheck(timer, "running", [this](bool on) {
        const uint8_t tac = gb().timer.TAC;
        writeregister(0xFF07, uint8_t(on ? tac | 4 : tac & ~4));
    });
    addedit(timer, "TAC&3", 1, [this](uint32_t v) {
        writeregister(0xFF07, uint8_t((gb().timer.TAC & ~3) | (v & 3)));
        return true;
    });
    addfigure(timer, "timer rate", {});

    auto* refresh = new QPushButton("Refresh", content);
    connect(refresh, &QPushButton::clicked, this, &TFormiomap::updateiomap);
    grid->addWidget(refresh, 3, 5, Qt::AlignBottom | Qt::AlignRight);

    for (auto& [label, e] : edits) {
        e->editable = [this] { return this->debugger.loop.settings.RegClick; };
        e->escape = [this] { close(); };
    }
    scroll->setWidget(content);
    // All of it when the screen has the room, else the screen's free area less the frame.
    QSize wanted = content->sizeHint() + QSize(scroll->verticalScrollBar()->sizeHint().width(), 0);
    if (const QScreen* s = screen()) wanted = wanted.boundedTo(s->availableGeometry().size() - QSize(16, 48));
    resize(wanted);
}

tgb& TFormiomap::gb() { return debugger.edit.gb; }

void TFormiomap::registergroup(QGroupBox* group, const std::vector<std::pair<uint16_t, const char*>>& rows) {
    for (auto [a, name] : rows) {
        registerrows.emplace_back(a, addedit(group, hex(a, 4) + " " + name, 2, [this, at = a](uint32_t v) {
                                      writeregister(at, uint8_t(v));
                                      return true;
                                  }));
    }
}

tioedit* TFormiomap::addedit(QGroupBox* group, const QString& label, int digits,
                             std::function<bool(uint32_t)> apply) {
    auto* layout = static_cast<QGridLayout*>(group->layout());
    const int row = layout->rowCount();
    auto* e = new tioedit(group, digits, digits > 4);
    e->setAccessibleName(label);
    layout->addWidget(e, row, 0);
    if (label != "wave") layout->addWidget(new QLabel(label, group), row, 1);
    if (apply)
        e->apply = [this, apply](const std::string& text) {
            const auto v = readhex(text);
            if (!v || text.empty() || !apply(uint32_t(*v))) return false;
            applied();
            return true;
        };
    edits.emplace_back(label, e);
    return e;
}

QCheckBox* TFormiomap::addcheck(QGroupBox* group, const QString& caption, std::function<void(bool)> apply) {
    auto* layout = static_cast<QGridLayout*>(group->layout());
    auto* c = new QCheckBox(caption, group);
    layout->addWidget(c, layout->rowCount(), 0);
    connect(c, &QCheckBox::clicked, this, [this, apply](bool on) {
        if (updating) return;
        guarded(this, [&] {
            if (debugger.loop.settings.RegClick) apply(on);
        });
        applied(); // also puts the box back when it may not change anything
    });
    checks.emplace_back(caption, c);
    return c;
}

QLabel* TFormiomap::addfigure(QGroupBox* group, const QString& name, const QString& label) {
    auto* layout = static_cast<QGridLayout*>(group->layout());
    const int row = name.startsWith("LCDC") || name == "VBlank" || name == "LCD" || name == "Timer" ||
                            name == "Serial" || name == "Joypad"
                        ? layout->rowCount() - 1
                        : layout->rowCount();
    auto* l = new QLabel(group);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(l, row, name.startsWith("LCDC") ? 1 : 2);
    if (!label.isEmpty()) layout->addWidget(new QLabel(label, group), row, 0);
    figures.emplace_back(name, l);
    return l;
}

tioedit* TFormiomap::edit(const QString& label) const {
    for (const auto& [l, e] : edits)
        if (l == label) return e;
    return nullptr;
}

QCheckBox* TFormiomap::check(const QString& caption) const {
    for (const auto& [c, box] : checks)
        if (c == caption) return box;
    return nullptr;
}

QLabel* TFormiomap::figure(const QString& name) const {
    for (const auto& [n, l] : figures)
        if (n == name) return l;
    return nullptr;
}

void TFormiomap::writeregister(uint16_t address, uint8_t value) { debugger.debugwrite(address, value); }

void TFormiomap::applied() {
    debugger.updatekeepingposition();
    updateiomap();
}

void TFormiomap::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateiomap();
}

void TFormiomap::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

void TFormiomap::updateiomap() {
    updating = true;
    tgb& g = gb();
    const tgbsound* sound = g.sound;
    for (auto [a, e] : registerrows) {
        uint8_t v = g.debugread(a);
        const int channel = frequencychannel(a);
        if (channel >= 0 && sound) {
            const int32_t f = sound->ch[channel].frequency;
            v = (a == 0xFF13 || a == 0xFF18 || a == 0xFF1D) ? uint8_t(f)
                                                            : uint8_t((v & 0xF8) | ((f >> 8) & 7));
        }
        e->show(hex(v, 2));
    }
    const uint8_t lcdc = g.debugread(0xFF40), stat = g.debugread(0xFF41);
    for (int bit = 0; bit < 8; ++bit) {
        check(QString("b%1 %2").arg(bit).arg(lcdcnames[bit]))->setChecked(lcdc & (1 << bit));
        figure(QString("LCDC%1").arg(bit))->setText(lcdctexts[bit][(lcdc >> bit) & 1]);
    }
    check("b6 LY=LYC int")->setChecked(stat & 0x40);
    check("b5 OAM (mode2) int")->setChecked(stat & 0x20);
    check("b4 Vblank (mode1) int")->setChecked(stat & 0x10);
    check("b3 HBlank (mode0) int")->setChecked(stat & 0x08);
    check("b2 LY=LYC")->setChecked(stat & 0x04);
    figure("mode")->setText(QString::number(stat & 3));
    const uint8_t iflags = g.debugread(0xFF0F), ie = g.debugread(0xFFFF);
    const tinterruptunits u = interruptunits(g, usercounterbase);
    const std::optional<int32_t> figures5[5] = {u.vblank, u.lcd, u.timer, u.serial, u.usercounter};
    for (int i = 0; i < 5; ++i) {
        check(QString("IF %1").arg(interruptfigures[i]))->setChecked(iflags & (1 << i));
        check(interruptnames[i])->setChecked(ie & (1 << i));
        figure(interruptfigures[i])->setText(units(figures5[i]));
    }

    const auto* cart = dynamic_cast<const tcartmbcbase*>(g.cart());
    mbcgroup->setEnabled(cart != nullptr);
    if (cart) {
        edit("ROM")->show(hex(cart->rombank, 1));
        edit("RAM")->show(hex(cart->rambank, 1));
        check("enabled")->setChecked(cart->ramenabled);
        const bool mbc1 = dynamic_cast<const tcartmbc1*>(cart) != nullptr;
        check("mbc1mode")->setEnabled(mbc1);
        check("mbc1mode")->setChecked(mbc1 && cart->mbc1mode);
        edit("Lowrom")->setVisible(cart->bank0selectable);
        if (cart->bank0selectable) edit("Lowrom")->show(hex(uint32_t(g.cart()->getbank(0x0000)), 1));
    }
    const bool gbc = g.model.gbcmode;
    for (QGroupBox* box : {gbcdma, gbcpal, gbcbanks}) box->setEnabled(gbc);
    edit("FF51/2 src")->show(hex(g.dma.hdmasrc, 4));
    edit("FF53/4 dest")->show(hex(g.dma.hdmadst, 4));
    edit("FF55 count")->show(hex(g.dma.HDMA5, 2));
    edit("FF4F VRAM")->show(hex(g.banks.VBK, 1));
    edit("FF70 WRAM")->show(hex(g.banks.wrambank, 1));
    if (sound) {
        QString wave;
        for (int i = 0; i < 16; ++i) wave += hex(sound->wave[i], 2) + ((i % 4 == 3 && i < 15) ? " " : "");
        edit("wave")->show(wave);
    }
    check("double speed")->setChecked(g.speed.doublespeed);
    check("halted")->setChecked(g.cpu.HALT);
    figure("divider")->setText(hex(g.divclock() & clockmask, 8));
    figure("clock")->setText(hex(g.clock() & clockmask, 8));
    const uint8_t tac = g.timer.TAC;
    check("running")->setText((tac & 4) ? "running" : "stopped");
    check("running")->setChecked(tac & 4);
    edit("TAC&3")->show(QString::number(tac & 3));
    figure("timer rate")->setText(QString::fromStdString(timerratetext(tac, g.speed.doublespeed)));
    updating = false;
}

void TFormiomap::setusercounter() {
    if (!isVisible()) show();
    updateiomap();
    const int32_t shown = interruptunits(gb(), usercounterbase).usercounter;
    const auto answer =
        inputbox(this, "user clocks counter value", "user clocks counter value", std::to_string(shown));
    int32_t value = shown;
    if (answer) {
        try {
            size_t used = 0;
            const long v = std::stol(*answer, &used);
            if (used == answer->size() && v >= 0 && v < unitsperframe) value = int32_t(v);
        } catch (const std::exception&) {
        }
    }
    usercounterbase = usercounterbasefor(usercounterbase, shown, value);
    updateiomap();
}

} // namespace yub
