// A sound unit on a hand-driven clock: the tests move machine time themselves.
#pragma once
#include <cstdint>

namespace yubtest {

struct tfakeclock {
    uint32_t time = 1000;
    uint32_t seed = 12345;
    template <class T> void attach(T& unit) {
        unit.clockfn = [](const void* c) { return static_cast<const tfakeclock*>(c)->time; };
        unit.clockobj = this;
        unit.randomfn = [](void* c, uint32_t n) {
            auto* self = static_cast<tfakeclock*>(c);
            self->seed = self->seed * 1103515245u + 12345u;
            return n ? (self->seed >> 8) % n : 0;
        };
        unit.randomobj = this;
    }
};

} // namespace yubtest
