/*
 * Each frame call measures the gap since the previous call, charges a penalty if a sleep was
 * followed by a late frame, then sleeps again if emutime leaves room. Charges raise penalty and
 * counted frames lower it by one; at 600 disabled is set, and setvsync does not clear it.
 */
#include "driver/joysleep.h"
#include "driver/timebase.h"
#include <algorithm>
#include <cmath>

namespace yub {

void tjoysleep::setvsync(double refreshrate) {
    refresh = refreshrate;
    if (refreshrate > 0) period = 1.0L / refreshrate;
    penalty = std::min(penalty, 300);
}

void tjoysleep::emulationtime(long double seconds) {
    emutime = seconds;
    average = haveaverage ? 0.01L * seconds + 0.99L * average : seconds;
    haveaverage = true;
}

void tjoysleep::frame(tclock& clock, const tframe& f) {
    if (disabled || std::fabs(refresh - 60) > 1) return;
    const long double t = clock.now();
    // Measured before the skipcount return, so lastcall stays current through skipped frames. At
    // 60 Hz, late means over 23.3 ms.
    late = lastcall >= 0 && t - lastcall > 1.4L * period;
    lastcall = t;
    long double margin;
    int32_t step = 100;
    if (f.mode == 2)
        margin = f.margin;
    else if (average < 0.0012L)
        margin = 0.004L, step = 50;
    else
        margin = 0.007L;
    if (skipcount > 0) {
        --skipcount;
        return;
    }
    if (f.skipped) late = true;
    penalty = std::max(penalty - 1, 0);
    // Holds off penalties until 20 counted frames pass without an override.
    if (overridden) cooldown = 20;
    overridden = false;
    --cooldown;
    // A frame that comes late right after a sleep probably missed its vertical blank because of
    // the sleep; enough of those and this host cannot afford it.
    if (f.mode != 2 && f.windowactive && cooldown <= 0 && slept && late) {
        penalty += step;
        if (penalty >= 600) {
            disabled = true;
            return;
        }
    }
    slept = false;
    if (!(0.2L * period > emutime) || f.skipped || late) return;
    // At 60 Hz, 7 ms margin and 2 ms emulation give 8 ms.
    const long double ms = std::round((period - margin - emutime) * 1000);
    if (ms < 1) return;
    slept = true;
    const long double start = clock.now();
    while ((clock.now() - start) * 1000 < ms) {
        if (f.processmessages) f.processmessages();
        clock.sleepms(1);
    }
}

} // namespace yub
