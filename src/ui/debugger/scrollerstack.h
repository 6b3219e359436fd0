// The stack view: the words from 0xFFFE down, the line at SP marked as current.
#pragma once
#include "ui/debugger/scroller.h"

namespace yub {

class tscrollerstack : public tscroller {
    Q_OBJECT
  public:
    tscrollerstack(TFormdebugger& form, QWidget* parent);

    void gotoaddress(int address) override;
    int cursoraddress() override { return (0xFFFE - 2 * cursorline()) | lowbit; }
    void refresh() override;
    std::string linetext(int line, tviewattrs& attrs) override;
    uint16_t lineaddress(int line) const { return uint16_t((0xFFFE - 2 * line) | lowbit); }

  private:
    int lowbit = 0;
};

} // namespace yub
