// The cheat searcher's window: the candidate list above, the search controls below (the object
// names are the controls' names), and the way from a candidate into the debugger's memory view.
#pragma once
#include "cheats/cheatsearch.h"
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;

namespace yub {

class TFormmain;
class tscrollercheatsearch;

class TFormcheatsearch : public QWidget {
    Q_OBJECT
  public:
    explicit TFormcheatsearch(TFormmain& main);

    const tcheatsearch& engine() const { return search; }
    tscrollercheatsearch* listview() { return view; }
    QMenu* popupmenu() { return popup; }

    void cmdstart();
    // With "this value:" an invalid text is refused with a box; the candidates stay.
    void cmdsearch();
    void cmdupdate();
    void cmdcopy();
    // The candidate under the last press on the list, in the debugger's memory view.
    void cmdgotodebugger();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refresh();

    TFormmain& main;
    tcheatsearch search;
    tscrollercheatsearch* view;
    QRadioButton *bits8, *bits16, *equal, *above, *below, *previous, *constant;
    QCheckBox* negate;
    QLineEdit* value;
    QLabel* number;
    QMenu* popup;
    QTimer* debugtimer;
    tsearchaddress pending;
    int debugtries = 0;
};

} // namespace yub
