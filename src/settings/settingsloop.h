// The driver's main loop together with the whole settings record it runs by: the loop reads its
// block of the record, the windows read and edit all of it.
#pragma once
#include "driver/mainloop.h"
#include "settings/settingsrecord.h"

namespace yub {

// A base of its own so that the record is made before the loop that refers to it.
struct tsettingsowner {
    tsettings record;
};

class tsettingsloop : private tsettingsowner, public tmainloop {
  public:
    explicit tsettingsloop(tmainwindowif& window, tclock& clock = systemclock())
        : tmainloop(window, tsettingsowner::record, clock) {}

    // The active settings; the loop's own settings are its block of this record.
    tsettings& settings = tsettingsowner::record;
};

} // namespace yub
