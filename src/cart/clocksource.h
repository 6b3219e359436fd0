// Where the cartridge clock learns the present time when it catches up after the console was off.
// The real source is the system clock; tests give their own.
#pragma once
#include <cstdint>

namespace yub {

class tclocksource {
  public:
    virtual ~tclocksource() = default;
    // Whole seconds since 1970-01-01 00:00 UTC.
    virtual int64_t unixseconds() const = 0;
    // Local time as days since 1899-12-30 00:00, fractions being the time of day.
    virtual double localdays() const = 0;
};

const tclocksource& systemclocksource();

} // namespace yub
