// Four joypads of eight check boxes: a checked box holds that button down, so a program can be
// stepped or run with buttons pressed that the keyboard cannot hold while the debugger has it.
#pragma once
#include <QWidget>
#include <array>
#include <cstdint>

class QCheckBox;

namespace yub {

class TFormjoypads : public QWidget {
    Q_OBJECT
  public:
    // held: the input's held-down buttons, bit n for button n of each pad.
    TFormjoypads(std::array<uint8_t, 4>& held, QWidget* parent = nullptr);
    QCheckBox* box(int pad, int button) const { return boxes[size_t(pad * 8 + button)]; }
    // The boxes again from the held buttons.
    void refresh();

  private:
    std::array<uint8_t, 4>& held;
    std::array<QCheckBox*, 32> boxes{};
};

} // namespace yub
