// The code view: the listing of the whole address space, one instruction or data run per line,
// with breakpoints, bookmarks, the current instruction and the profiler's marks.
#pragma once
#include "debugger/sourcemap.h"
#include "ui/debugger/scroller.h"

namespace yub {

class tscrollerasm : public tscroller {
    Q_OBJECT
  public:
    tscrollerasm(TFormdebugger& form, QWidget* parent);

    void gotoaddress(int address) override;
    int cursoraddress() override;
    void refresh() override;
    std::string linetext(int line, tviewattrs& attrs) override;
    // The line table is stale (a bank changed, memory was written): rebuilt, keeping the cursor's
    // address.
    void invalidatelines_table();
    void rebuild();
    // Keep the cursor's address and its distance from the top at the next refresh (state loads).
    bool keepposition = false;

  protected:
    int homeline() override;
    bool keydown(QKeyEvent* event) override;
    void keypress(const QString& text) override;
    bool event(QEvent* event) override;

  private:
    int lastgone = -1;
    // The debug message that starts at the address gone to last: going to an address outside it
    // lays the lines out again.
    int msgstart = -1, msgend = -1;
    // The source lines shown beside the instructions that start them (with a debug file).
    tsourcetexts sources;
};

} // namespace yub
