// Small controls of the debugger window: the bar between the code and memory views, and the CPU
// meter beside the registers.
#pragma once
#include <QWidget>
#include <cstdint>
#include <functional>

namespace yub {

// Dragging it reports the new top of the bar in the parent's coordinates.
class tsplitbar : public QWidget {
  public:
    explicit tsplitbar(QWidget* parent);
    std::function<void(int)> moved;

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The share of each frame the emulation was busy, averaged over the values since the last drawing.
class tcpumetercontrol : public QWidget {
  public:
    explicit tcpumetercontrol(QWidget* parent);
    void addvalue(double busy);
    // Takes the frames counted since the last call out of running totals (sum and count).
    void addtotals(double sum, int64_t count);
    void setfastforward(bool on) { fast = on; }
    // Draws the average of the values added since the last call; grey when none came.
    void present();
    double shown() const { return level; }
    bool idle() const { return grey; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double sum = 0, level = 0, lastsum = 0;
    int64_t lastcount = 0;
    int64_t values = 0;
    bool grey = true, fast = false;
};

} // namespace yub
