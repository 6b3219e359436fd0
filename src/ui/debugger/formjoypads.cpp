/*
 * Keeps 32 check boxes and the shared held-button bytes in step: a toggle changes one bit at once,
 * and refresh copies the bytes back into the boxes.
 */
#include "ui/debugger/formjoypads.h"
#include "driver/input.h"
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace yub {

TFormjoypads::TFormjoypads(std::array<uint8_t, 4>& held, QWidget* parent)
    : QWidget(parent, Qt::Window), held(held) {
    setWindowTitle("joypads");
    auto* layout = new QGridLayout(this);
    for (int pad = 0; pad < 4; ++pad) {
        auto* group = new QGroupBox(QString("joypad %1").arg(pad), this);
        auto* column = new QVBoxLayout(group);
        for (int b = 0; b < 8; ++b) {
            auto* c = new QCheckBox(inputfunctionnames[size_t(b)], group);
            column->addWidget(c);
            boxes[size_t(pad * 8 + b)] = c;
            connect(c, &QCheckBox::toggled, this, [this, pad, b](bool on) {
                uint8_t& h = this->held[size_t(pad)];
                // Only bit b changes, so other held buttons stay down: with 0x05 held, checking
                // box 1 gives 0x07.
                h = uint8_t(on ? h | 1u << b : h & ~(1u << b));
            });
        }
        layout->addWidget(group, 0, pad);
    }
    refresh();
}

void TFormjoypads::refresh() {
    for (int pad = 0; pad < 4; ++pad)
        for (int b = 0; b < 8; ++b) {
            // Blocks toggled during the refill, so that setting a box does not write back to held.
            const QSignalBlocker quiet(box(pad, b));
            box(pad, b)->setChecked(held[size_t(pad)] >> b & 1);
        }
}

} // namespace yub
