#include "cart/clocksource.h"
#include <chrono>
#include <ctime>

namespace yub {

namespace {
class tsystemclock final : public tclocksource {
  public:
    int64_t unixseconds() const override {
        using namespace std::chrono;
        return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    }
    double localdays() const override {
        using namespace std::chrono;
        const auto now = system_clock::now();
        const std::time_t t = system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        const double unix = duration<double>(now.time_since_epoch()).count();
        // 25569 days lie between 1899-12-30 and 1970-01-01.
        return (unix + double(local.tm_gmtoff)) / 86400.0 + 25569.0;
    }
};
} // namespace

const tclocksource& systemclocksource() {
    static const tsystemclock clock;
    return clock;
}

} // namespace yub
