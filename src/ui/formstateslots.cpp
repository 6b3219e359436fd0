#include "ui/formstateslots.h"
#include "settings/settingsloop.h"
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>

namespace yub {

namespace {

// A slot's picture: a left click picks the slot, a right click opens its menu.
class tslotpicture : public QLabel {
  public:
    tslotpicture(QWidget* parent, std::function<void()> pick, std::function<void(QPoint)> menu)
        : QLabel(parent), onpick(std::move(pick)), onmenu(std::move(menu)) {}

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) onpick();
        if (event->button() == Qt::RightButton) onmenu(event->globalPosition().toPoint());
    }

  private:
    std::function<void()> onpick;
    std::function<void(QPoint)> onmenu;
};

// The slot at position i of the rows: 1 to 9, then 0.
int slotat(int i) { return (i + 1) % 10; }

} // namespace

TFormstateslots::TFormstateslots(tsettingsloop& l, bool thumbnails, QWidget* parent)
    : QDialog(parent), loop(l) {
    setWindowTitle("yub select save state");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormstateslots::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Laid out, not placed: the pictures keep their whole 160x144 inside their frames and the
    // dialog grows to whatever the style's radio buttons and buttons need.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(thumbnails ? 4 : 12);
    grid->setVerticalSpacing(thumbnails ? 2 : 12);
    for (int i = 0; i < 10; ++i) {
        const int slot = slotat(i), column = i % 5, row = i / 5;
        auto* radio = new QRadioButton(QString::number(slot), this);
        radios[size_t(slot)] = radio;
        if (thumbnails) {
            auto* picture = new tslotpicture(
                this, [this, slot] { select(slot); }, [this, slot](QPoint at) { slotmenu(slot)->popup(at); });
            picture->setAlignment(Qt::AlignCenter);
            picture->setFrameShape(QFrame::Box);
            const int frame = 2 * picture->frameWidth();
            picture->setFixedSize(160 + frame, 144 + frame);
            pictures[size_t(slot)] = picture;
            grid->addWidget(picture, 2 * row, column);
            grid->addWidget(radio, 2 * row + 1, column, Qt::AlignHCenter);
        } else {
            grid->addWidget(radio, row, column);
        }
        refresh(slot);
    }
    radios[size_t(std::clamp(loop.stateslot, 0, 9))]->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormstateslots::refresh(int slot) {
    const std::filesystem::path file = loop.slotfile(slot);
    std::error_code ec;
    filled[size_t(slot)] = !file.empty() && std::filesystem::exists(file, ec);
    QLabel* label = pictures[size_t(slot)];
    if (!label) return;
    std::vector<uint32_t> pixels;
    if (filled[size_t(slot)]) {
        try {
            pixels = statethumbnail(file, loop.machine());
        } catch (const std::exception&) {
            pixels.clear();
        }
    }
    if (pixels.size() != 160u * 144u) {
        label->setPixmap({});
        label->setText(filled[size_t(slot)] ? tr("(cannot be shown)") : tr("(empty)"));
        return;
    }
    QImage image(160, 144, QImage::Format_RGB32);
    for (int y = 0; y < 144; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 160; ++x) line[x] = 0xFF000000u | pixels[size_t(y) * 160 + size_t(x)];
    }
    label->setPixmap(QPixmap::fromImage(image));
}

QMenu* TFormstateslots::slotmenu(int slot) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("Select")), &QAction::triggered, this, [this, slot] { select(slot); });
    QAction* save = menu->addAction(tr("Save to"));
    save->setEnabled(!loop.rompath().empty());
    connect(save, &QAction::triggered, this, [this, slot] { saveto(slot); });
    QAction* load = menu->addAction(tr("Load from"));
    load->setEnabled(filled[size_t(slot)]);
    connect(load, &QAction::triggered, this, [this, slot] { loadfrom(slot); });
    return menu;
}

void TFormstateslots::select(int slot) {
    radios[size_t(slot)]->setChecked(true);
    accept();
}

void TFormstateslots::saveto(int slot) {
    const int current = loop.stateslot;
    loop.stateslot = slot;
    loop.savestateslot();
    loop.stateslot = current;
    refresh(slot);
}

void TFormstateslots::loadfrom(int slot) { loop.loadstatefile(loop.slotfile(slot).string(), 2); }

void TFormstateslots::accept() {
    for (int slot = 0; slot < 10; ++slot)
        if (radios[size_t(slot)]->isChecked()) loop.stateslot = slot;
    QDialog::accept();
}

} // namespace yub
