// The program's three clocks, in seconds as extended-precision floating point, and the clock
// object the driver reads them through, so pacing can be driven by a fake clock in tests.
#pragma once
#include <cstdint>

namespace yub {

// Monotonic seconds at the resolution of the host's high-resolution clock; never decreases. The
// driver's and the link's clock.
long double monotime();
// Unix time in seconds. Strictly increasing: a value within 1.5 s at or below the previous result
// is replaced by the previous result plus 1e-7, so two calls never return the same time.
long double wallclock();
// The raw high-resolution counter in seconds. Two programs on the same machine read the same
// value, which is what linked movie recording needs.
long double counterseconds();

// Every clock reading and every sleep of the main loop goes through one of these.
class tclock {
  public:
    virtual ~tclock() = default;
    virtual long double now() { return monotime(); }
    virtual long double counter() { return counterseconds(); }
    virtual void sleepms(int ms);
};

// The real clock, shared by everything that is not given another one.
tclock& systemclock();

} // namespace yub
