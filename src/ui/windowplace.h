// A tool window's place and size kept in a setting ("x,y,width,height"), so it opens where the
// user left it: restored now, written whenever the window hides or closes.
#pragma once
#include <string>

class QWidget;

namespace yub {

// setting must outlive the window (a field of the program's settings).
void keepwindowplace(QWidget& window, std::string& setting);

} // namespace yub
