// The call stack window: the frames the program entered by CALL, RST and interrupts, innermost
// first, with their symbols; a double click shows a frame's return site in the code view. While
// it is open the debugger follows calls and returns (it costs a little speed); frames entered
// before it opened are not known, which the first line says.
#pragma once
#include <QWidget>

class QListWidget;
class QLabel;

namespace yub {

class TFormdebugger;

class TFormcallstack : public QWidget {
    Q_OBJECT
  public:
    explicit TFormcallstack(TFormdebugger& form);
    // The frames as the debugger knows them now.
    void refresh();
    QListWidget* list() const { return lines; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    TFormdebugger& form;
    QListWidget* lines = nullptr;
    QLabel* note = nullptr;
};

} // namespace yub
