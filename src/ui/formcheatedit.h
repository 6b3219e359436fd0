// The dialog that makes or changes one cheat: a code as typed, or the address, new value and old
// value it stands for, and a comment. It closes only on values that make a cheat no other cheat of
// the list already has.
#pragma once
#include "cheats/cheatcodes.h"
#include <QDialog>
#include <list>
#include <string>

class QLineEdit;
class QRadioButton;

namespace yub {

struct tcheat;

class TFormcheatedit : public QDialog {
    Q_OBJECT
  public:
    // others: the list the cheat goes into; editing: the cheat being changed (not a duplicate of
    // itself), or none for a new one.
    TFormcheatedit(const std::list<tcheat>& others, const tcheat* editing, QWidget* parent = nullptr);

    // After OK: the code and the comment.
    const tcheatcode& code() const { return entered; }
    std::string comment() const;

    QRadioButton* coderadio() { return bycode; }
    QRadioButton* valuesradio() { return byvalues; }
    QLineEdit* codeedit() { return codefield; }
    QLineEdit* addressedit() { return addressfield; }
    QLineEdit* newvalueedit() { return newvaluefield; }
    QLineEdit* oldvalueedit() { return oldvaluefield; }
    QLineEdit* commentedit() { return commentfield; }

  public slots:
    // Checks what was entered; on an error a box says why and the dialog stays open.
    void accept() override;

  private:
    const std::list<tcheat>& others;
    const tcheat* editing;
    tcheatcode entered;
    QRadioButton *bycode, *byvalues;
    QLineEdit *codefield, *addressfield, *newvaluefield, *oldvaluefield, *commentfield;
};

} // namespace yub
