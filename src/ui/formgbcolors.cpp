#include "ui/formgbcolors.h"
#include "ui/inputbox.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace yub {

namespace {

QColor qcolour(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }
uint32_t bgr(const QColor& c) {
    return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

void paintbutton(QPushButton* b, uint32_t c) {
    const QColor q = qcolour(c);
    b->setStyleSheet(QString("QPushButton { background: %1; color: %2; min-width: 4em; }")
                         .arg(q.name(), q.lightness() > 128 ? "black" : "white"));
    b->setText(q.name().toUpper());
}

std::string lowercased(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

TGbcolorspage::TGbcolorspage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    list = new QListWidget;
    list->setObjectName("SchemeList");
    left->addWidget(new QLabel(tr("Colour schemes:")));
    left->addWidget(list);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add"));
    add->setObjectName("SchemeAdd");
    auto* remove = new QPushButton(tr("Delete"));
    remove->setObjectName("SchemeDelete");
    buttons->addWidget(add);
    buttons->addWidget(remove);
    left->addLayout(buttons);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    group = new QComboBox;
    group->setObjectName("GroupChoice");
    group->addItems({tr("all"), tr("BG"), tr("WIN"), tr("OBP0"), tr("OBP1")});
    form->addRow(tr("Colours of:"), group);
    for (int i = 0; i < 4; ++i) {
        shades[size_t(i)] = new QPushButton;
        shades[size_t(i)]->setObjectName(QString("Shade%1").arg(i));
        form->addRow(tr("Shade %1:").arg(i), shades[size_t(i)]);
        connect(shades[size_t(i)], &QPushButton::clicked, this, [this, i] {
            const int g = groups().front();
            const QColor c = QColorDialog::getColor(qcolour(current.colors[size_t(4 * g + i)]), this,
                                                    tr("Shade %1").arg(i));
            if (c.isValid()) setshade(i, bgr(c));
        });
    }
    lcdoffon = new QCheckBox(tr("edit DMG LCD disabled color"));
    lcdoffon->setObjectName("LcdOffOn");
    lcdoffbutton = new QPushButton;
    lcdoffbutton->setObjectName("LcdOffColour");
    form->addRow(lcdoffon);
    form->addRow(tr("LCD off:"), lcdoffbutton);
    right->addLayout(form);
    auto* interpolatebutton = new QPushButton(tr("Interpolate"));
    interpolatebutton->setObjectName("Interpolate");
    interpolatebutton->setToolTip(tr("Shades 1 and 2 evenly between shades 0 and 3"));
    right->addWidget(interpolatebutton);
    preview = new QLabel;
    preview->setObjectName("SchemePreview");
    right->addWidget(preview);
    right->addStretch();
    layout->addLayout(right);

    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) choosescheme(row);
    });
    connect(group, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    connect(interpolatebutton, &QPushButton::clicked, this, [this] { interpolate(); });
    connect(add, &QPushButton::clicked, this, [this] {
        if (const auto name = inputbox(this, "yub", "enter name of color scheme", current.name))
            if (!name->empty()) addscheme(*name);
    });
    connect(remove, &QPushButton::clicked, this, [this] { deletescheme(list->currentRow()); });
    connect(lcdoffon, &QCheckBox::toggled, this, [this](bool on) {
        // Unticked, the blank screen takes shade 0 again.
        if (!on)
            current.lcdoff.reset();
        else if (!current.lcdoff)
            current.lcdoff = current.colors[0];
        touched = true;
        refresh();
    });
    connect(lcdoffbutton, &QPushButton::clicked, this, [this] {
        if (!current.lcdoff) return;
        const QColor c = QColorDialog::getColor(qcolour(*current.lcdoff), this, tr("LCD off"));
        if (c.isValid()) current.lcdoff = bgr(c), touched = true;
        refresh();
    });
}

void TGbcolorspage::showcolours(const std::array<uint32_t, 16>& colors, const std::string& lcdoff,
                                const std::vector<std::string>& texts) {
    current.colors = colors;
    current.lcdoff = parsereflectorcolor(lcdoff);
    touched = false;
    saved.clear();
    for (const std::string& t : texts)
        if (auto s = parsecolorscheme(t)) saved.push_back(*s);
    usersaved = !saved.empty();
    if (!usersaved)
        for (const tcolorpreset& p : colorpresets) saved.push_back(schemefrompreset(p));
    fillschemes();
    refresh();
}

std::string TGbcolorspage::lcdoff() const {
    if (!current.lcdoff) return {};
    char text[8];
    std::snprintf(text, sizeof text, "%06X", unsigned(*current.lcdoff & 0xFFFFFF));
    return text;
}

std::vector<std::string> TGbcolorspage::schemes() const {
    std::vector<std::string> out;
    if (!usersaved) return out; // the built-in list is not written out
    for (const tdmgscheme& s : saved) out.push_back(formatcolorscheme(s));
    return out;
}

std::vector<int> TGbcolorspage::groups() const {
    const int g = group->currentIndex();
    if (g <= 0) return {0, 1, 2, 3};
    return {g - 1};
}

void TGbcolorspage::selectgroup(int g) { group->setCurrentIndex(std::clamp(g, 0, 4)); }

void TGbcolorspage::choosescheme(int row) {
    if (row < 0 || row >= int(saved.size())) return;
    const tdmgscheme& s = saved[size_t(row)];
    for (int g : groups())
        for (int i = 0; i < 4; ++i) current.colors[size_t(4 * g + i)] = s.colors[size_t(4 * g + i)];
    if (groups().size() == 4) {
        current.lcdoff = s.lcdoff;
        current.name = s.name;
        touched = true;
    }
    refresh();
}

void TGbcolorspage::setshade(int shade, uint32_t colour) {
    for (int g : groups()) current.colors[size_t(4 * g + std::clamp(shade, 0, 3))] = colour & 0xFFFFFF;
    refresh();
}

void TGbcolorspage::interpolate() {
    for (int g : groups()) {
        const uint32_t c0 = current.colors[size_t(4 * g)], c3 = current.colors[size_t(4 * g + 3)];
        uint32_t c1 = 0, c2 = 0;
        for (int shift : {0, 8, 16}) {
            const uint32_t a = c0 >> shift & 0xFF, b = c3 >> shift & 0xFF;
            c1 |= ((b + 2 * a) / 3) << shift;
            c2 |= ((a + 2 * b) / 3) << shift;
        }
        current.colors[size_t(4 * g + 1)] = c1;
        current.colors[size_t(4 * g + 2)] = c2;
    }
    refresh();
}

void TGbcolorspage::addscheme(const std::string& name) {
    tdmgscheme s = current;
    s.name = name;
    const auto same = std::find_if(saved.begin(), saved.end(), [&](const tdmgscheme& o) {
        return lowercased(o.name) == lowercased(name);
    });
    if (same != saved.end())
        *same = s;
    else
        saved.push_back(s);
    usersaved = true;
    fillschemes();
    list->setCurrentRow(int(same != saved.end() ? same - saved.begin() : saved.size() - 1));
}

void TGbcolorspage::deletescheme(int row) {
    if (row < 0 || row >= int(saved.size())) return;
    saved.erase(saved.begin() + row);
    usersaved = true;
    fillschemes();
}

void TGbcolorspage::fillschemes() {
    const QSignalBlocker quiet(list);
    list->clear();
    for (const tdmgscheme& s : saved) list->addItem(QString::fromStdString(s.name));
}

void TGbcolorspage::refresh() {
    const int g = groups().front();
    for (int i = 0; i < 4; ++i) paintbutton(shades[size_t(i)], current.colors[size_t(4 * g + i)]);
    lcdoffon->blockSignals(true);
    lcdoffon->setChecked(current.lcdoff.has_value());
    lcdoffon->blockSignals(false);
    lcdoffbutton->setEnabled(current.lcdoff.has_value());
    paintbutton(lcdoffbutton, current.blankcolor());
    // The preview: the background's four shades as bands, the window's in a box over them, and an
    // object of each object palette.
    QImage p(160, 72, QImage::Format_RGB32);
    auto colour = [&](int grp, int shade) { return qcolour(current.colors[size_t(4 * grp + shade)]).rgb(); };
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 160; ++x) {
            QRgb c = colour(0, x / 40);
            if (x >= 96 && y >= 40) c = colour(1, ((x - 96) / 16 + (y - 40) / 16) & 3);
            for (int o = 0; o < 2; ++o) {
                const int ox = 20 + 36 * o, oy = 24;
                if (x >= ox && x < ox + 16 && y >= oy && y < oy + 16)
                    c = colour(2 + o, 1 + ((x - ox) / 4 + (y - oy) / 4) % 3);
            }
            p.setPixel(x, y, c);
        }
    preview->setPixmap(QPixmap::fromImage(p.scaled(320, 144)));
}

} // namespace yub
