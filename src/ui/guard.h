// Qt ends the program when an exception leaves an event handler: the windows' handlers run their
// work through guarded, which shows the failure in a box and lets the program go on.
#pragma once
#include "driver/windowif.h"
#include "ui/messagebox.h"
#include <exception>

namespace yub {

template <class F> void guarded(QWidget* parent, F&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        showmessagebox(parent, e.what(), "error", mb_ok);
    }
}

} // namespace yub
