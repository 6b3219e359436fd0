// The options dialog's controls find their settings by name: a check box "Check" + setting name
// holds a switch, an edit box "Edit" + name a text, a slider "Track" + name a number (its position),
// a combo box "ComboStr" + name a text (the item with that text) and "ComboInt" + name a number
// (the item index). A number without such a control is shown by radio buttons "Radio" + name + one
// digit: the button whose tag (the "tag" property, else the digit) equals the value is checked.
// Names compare ignoring case; a control whose setting has another type binds nothing.
#pragma once
#include "settings/settingstable.h"
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace yub {

class tsettingsbinding {
  public:
    // Binds every control inside root.
    explicit tsettingsbinding(QWidget* root);
    // Settings to controls.
    void show(const tsettings& s) const;
    // Controls to settings. Throws tsettingerror for a text the setting does not take.
    void apply(tsettings& s) const;

    struct tbound {
        QWidget* control;
        const tsettingentry* entry;
        int tag; // radio buttons
    };
    const std::vector<tbound>& bound() const { return controls; }
    // Controls named like a binding whose name or type matches no setting (a misspelt name).
    QStringList unmatched;

  private:
    std::vector<tbound> controls;
};

} // namespace yub
