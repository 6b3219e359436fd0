#include "driver/timebase.h"
#include <chrono>
#include <thread>

namespace yub {

namespace {
template <class C> long double seconds(typename C::time_point t) {
    return std::chrono::duration<long double>(t.time_since_epoch()).count();
}
} // namespace

// The steady clock is the host's monotonic high-resolution clock: it serves both as the
// performance counter and as the tick-rate clock that the counter would be kept in step with.
long double monotime() { return seconds<std::chrono::steady_clock>(std::chrono::steady_clock::now()); }

long double counterseconds() { return monotime(); }

long double wallclock() {
    // Callers use the value as a unique stamp (recording names, link start times), so it never
    // repeats or steps back by less than 1.5 s. A larger step back is a real clock change and is
    // passed on.
    static long double last = 0;
    long double t = seconds<std::chrono::system_clock>(std::chrono::system_clock::now());
    if (t <= last && t > last - 1.5L) t = last + 1e-7L;
    last = t;
    return t;
}

void tclock::sleepms(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

tclock& systemclock() {
    static tclock clock;
    return clock;
}

} // namespace yub
