// The memory view: 16 bytes a line in hexadecimal and as characters, with a byte cursor.
#pragma once
#include "ui/debugger/scroller.h"

namespace yub {

class tscrollermemmap : public tscroller {
    Q_OBJECT
  public:
    tscrollermemmap(TFormdebugger& form, QWidget* parent);

    void gotoaddress(int address) override;
    int cursoraddress() override { return cursorline() * 16 + column; }
    std::string linetext(int line, tviewattrs& attrs) override;
    int cursorcolumn() const { return column; }

  protected:
    tlinelook lookof(int line) override;
    bool keydown(QKeyEvent* event) override;
    void keypress(const QString& text) override;
    void clickat(QPoint position) override;

  private:
    int column = 0;
};

} // namespace yub
