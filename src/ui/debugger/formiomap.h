// The I/O map: every I/O register and the hidden state around it at a glance, with the units until
// each interrupt. Edits are written as a program would write them, through the debugger.
#pragma once
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QGroupBox;

namespace yub {

class TFormdebugger;
class tgb;

// An edit box of hexadecimal digits: typing marks it as being edited, Enter applies, Escape or
// leaving it puts the old text back.
class tioedit : public QLineEdit {
    Q_OBJECT
  public:
    tioedit(QWidget* parent, int digits, bool blanks = false);
    // Applies the text; false when it is not taken (the old text comes back).
    std::function<bool(const std::string&)> apply;
    // Whether typing may change anything ("RegClick").
    std::function<bool()> editable = [] { return true; };
    std::function<void()> escape; // Escape outside an edit
    bool editing() const { return editing_; }
    void show(const QString& text);

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void edited(const QString& text);
    void endedit(bool restore);
    QString before;
    bool editing_ = false, blanks;
};

class TFormiomap : public QWidget {
    Q_OBJECT
  public:
    explicit TFormiomap(TFormdebugger& debugger);

    // Fills every control from the machine.
    void updateiomap();
    // The "Set user clocks counter" command: asks the counter's new value.
    void setusercounter();

    int32_t usercounterbase = 0;
    // Controls by the text of their label or caption ("FF40 LCDC", "FF51/2 src", "running"...).
    tioedit* edit(const QString& label) const;
    QCheckBox* check(const QString& caption) const;
    QLabel* figure(const QString& name) const; // "VBlank", "LCD", "Timer", "Serial", "Joypad", "mode",
                                               // "divider", "clock", "timer rate", "LCDC0".."LCDC7"

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    tioedit* addedit(QGroupBox* group, const QString& label, int digits, std::function<bool(uint32_t)> apply);
    QCheckBox* addcheck(QGroupBox* group, const QString& caption, std::function<void(bool)> apply);
    QLabel* addfigure(QGroupBox* group, const QString& name, const QString& label);
    void registergroup(QGroupBox* group, const std::vector<std::pair<uint16_t, const char*>>& rows);
    void applied();
    void writeregister(uint16_t address, uint8_t value);
    tgb& gb();

    TFormdebugger& debugger;
    std::vector<std::pair<QString, tioedit*>> edits;
    std::vector<std::pair<QString, QCheckBox*>> checks;
    std::vector<std::pair<QString, QLabel*>> figures;
    std::vector<std::pair<uint16_t, tioedit*>> registerrows;
    QGroupBox *mbcgroup = nullptr, *gbcdma = nullptr, *gbcpal = nullptr, *gbcbanks = nullptr;
    QWidget* lowromrow = nullptr;
    bool updating = false;
};

} // namespace yub
