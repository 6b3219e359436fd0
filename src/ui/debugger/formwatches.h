// The watches window: expressions and their values, shown at every stop and live while the game
// runs. The expression column is edited in place; typing into the empty last row adds a watch,
// emptying a row removes it.
#pragma once
#include <QWidget>

class QTableWidget;

namespace yub {

class TFormdebugger;

class TFormwatches : public QWidget {
    Q_OBJECT
  public:
    explicit TFormwatches(TFormdebugger& form);
    // The rows from the debugger's watch list, values read now.
    void refresh();
    // The values alone (the live timer while the game runs).
    void refreshvalues();
    QTableWidget* table() const { return grid; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void edited(int row, int column);
    TFormdebugger& form;
    QTableWidget* grid = nullptr;
    bool filling = false;
};

} // namespace yub
