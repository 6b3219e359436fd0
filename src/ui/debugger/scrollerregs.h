// The register view: the CPU registers with the LCD and interrupt registers beside them.
#pragma once
#include "ui/debugger/scroller.h"

namespace yub {

class tscrollerregs : public tscroller {
    Q_OBJECT
  public:
    tscrollerregs(TFormdebugger& form, QWidget* parent);
    std::string linetext(int line, tviewattrs& attrs) override;
    void refresh() override { invalidatelines(), redraw(); }
};

} // namespace yub
