// The breakpoints window and the access breakpoints window: the user's entries of the debugger
// core's two lists, newest first, made and changed from typed addresses, ranges and conditions.
#pragma once
#include "debugger/debuggercore.h"
#include "ui/debugger/breakpointwindow.h"
#include <list>
#include <vector>

class QCheckBox;
class QLineEdit;

namespace yub {

class TFormbreakpoints : public tbreakpointwindow {
    Q_OBJECT
  public:
    explicit TFormbreakpoints(tdebuggercore& core, QWidget* parent = nullptr);
    QLineEdit* addressedit = nullptr;
    QLineEdit* conditionedit = nullptr;

  protected:
    std::vector<std::string> lines() override;
    void fillfields(int row) override;
    bool addfromfields() override;
    void remove(int row) override;
    void setdisabled(int row, bool disabled) override;

  private:
    tdebuggercore& core;
    std::vector<std::list<tbreakpoint>::iterator> shown;
};

class TFormaccessbreakpoints : public tbreakpointwindow {
    Q_OBJECT
  public:
    explicit TFormaccessbreakpoints(tdebuggercore& core, QWidget* parent = nullptr);
    // The range field set to one address in one bank (-1: any), as the views' popup asks.
    void proposeaddress(int bank, uint16_t address);
    QLineEdit* rangeedit = nullptr;
    QLineEdit* valueedit = nullptr;
    QCheckBox *onread = nullptr, *onwrite = nullptr, *onexecute = nullptr, *onjump = nullptr;

  protected:
    std::vector<std::string> lines() override;
    void fillfields(int row) override;
    bool addfromfields() override;
    void remove(int row) override;
    void setdisabled(int row, bool disabled) override;

  private:
    tdebuggercore& core;
    std::vector<std::list<taccessbreakpoint>::iterator> shown;
};

} // namespace yub
