// The debugger's views on top of the line list: the colours of breakpoint, current, cursor and
// profiled lines, the margin icons, and the operations every view answers (go to an address, the
// cursor's address, follow the machine after a stop).
#pragma once
#include "ui/debugger/scrollerbase.h"
#include <cstdint>
#include <string>

namespace yub {

class TFormdebugger;
struct tsettings;

// The colours of the settings "DebugBgColor" and the like, and the window's face colour.
struct tdebugcolors {
    QColor background{255, 255, 255}, text{0, 0, 0}, hltext{255, 255, 255}, breakpoint{255, 0, 0};
    QColor current{0, 0, 255}, hilight{128, 128, 128}, freeze{255, 255, 0}, hidden{96, 96, 96};
    QColor face{224, 224, 224};
};

// The debugger's font: "DebugFont" when installed (compared without case), else the usual fixed
// fonts, else the desktop's fixed font, at "DebugFontSize".
QFont debugfont(const tsettings& s);
// A colour setting as the settings file keeps it: 0x00BBGGRR.
QColor colorref(int32_t bgr);
// a with share of b mixed in, per channel, rounded.
QColor mixcolors(const QColor& a, const QColor& b, double share);

// Display facts of a line beyond its text.
struct tviewattrs {
    int bookmark = -1;
    bool breakpoint = false, disabled = false, current = false, profiled = false;
    int address = -1;
};

struct tlinecolors {
    QColor background, foreground;
};
// The first rule that applies: enabled breakpoint, current line, cursor line, disabled breakpoint,
// profiled line, plain. Text in the highlight colour on the first four; greyed when hidden.
tlinecolors linecolors(const tdebugcolors& colors, const tviewattrs& attrs, bool cursor, bool hidden);

class tscroller : public tscrollerbase {
    Q_OBJECT
  public:
    tscroller(TFormdebugger& form, QWidget* parent, int margin);

    virtual void gotoaddress(int address) { (void)address; }
    virtual int cursoraddress() { return -1; }
    // Follow the machine after a stop.
    virtual void refresh() { redraw(); }
    // The line's text and attributes.
    virtual std::string linetext(int line, tviewattrs& attrs) = 0;
    // The text of the line as shown (for copying and tests).
    QString shownline(int line);

  protected:
    tlinelook lookof(int line) override;
    // The cursor is drawn on the focused view while the machine is stopped.
    bool cursorshown() const { return hasFocus() && live(); }
    bool isvisibleline(int line) const { return line >= topline() && line < topline() + visiblelines(); }

    TFormdebugger& form;
    QColor marginfill; // the window's face in the code view, the background elsewhere
};

} // namespace yub
