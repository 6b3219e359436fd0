// A flat 64 KiB bus for CPU tests: instruction fetches read the RAM through the page table, and every
// access through the CPU's callbacks is recorded with the M-cycle at which the machine would place it.
#pragma once
#include "core/cpu.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace yubtest {

struct busaccess {
    uint16_t address;
    uint8_t value;
    bool write;
    int cycle; // M-cycles since the bus's cycle count was last reset

    bool operator==(const busaccess&) const = default;
};

class cputestbus {
  public:
    yub::cpustate s;
    std::unique_ptr<uint8_t[]> ram{new uint8_t[0x10000]()};
    yub::pagetable pages{};
    std::vector<busaccess> log;

    int elapsed = 0;      // M-cycles used by the calls since the count was reset
    int32_t given = 0;    // budget handed to the call in progress
    bool pending = false; // what the interrupt-pending callback answers
    int pendingcalls = 0;
    int pendingcallsinhaltcheck = 0;
    int stopcalls = 0, haltbugcalls = 0, illegalcalls = 0;
    int stopcpuaddress = -1; // a write here sets stopcpu, as the machine's timing-relevant registers do

    cputestbus() {
        for (int i = 0; i < 16; i++) pages[i].ptr = ram.get() + i * 0x1000;
        s.pages = &pages;
        s.read = [](void* o, uint16_t a) { return static_cast<cputestbus*>(o)->read(a); };
        s.readobj = this;
        s.write = [](void* o, uint16_t a, uint8_t v) { static_cast<cputestbus*>(o)->write(a, v); };
        s.writeobj = this;
        s.intpending = [](void* o) {
            auto* b = static_cast<cputestbus*>(o);
            b->pendingcalls++;
            if (b->s.inhaltcheck) b->pendingcallsinhaltcheck++;
            return b->pending;
        };
        s.intpendingobj = this;
        s.stop = [](void* o) { static_cast<cputestbus*>(o)->stopcalls++; };
        s.stopobj = this;
        s.haltbug = [](void* o) { static_cast<cputestbus*>(o)->haltbugcalls++; };
        s.haltbugobj = this;
        s.illegal = [](void* o) { static_cast<cputestbus*>(o)->illegalcalls++; };
        s.illegalobj = this;
    }
    cputestbus(const cputestbus&) = delete;
    cputestbus& operator=(const cputestbus&) = delete;

    // One cpurun call with the given budget; returns the M-cycles it used.
    int run(int32_t budget) {
        given = budget;
        s.budget = budget;
        yub::cpurun(s);
        int used = given - s.budget;
        elapsed += used;
        return used;
    }

    // The M-cycle of the access in progress, computed the way the machine's access clock does.
    int accesscycle() const {
        int charged = given - s.budget;
        if (s.resumecycle) return elapsed + charged - 1;
        int offset =
            s.lastopc == 0xCB ? yub::cbaccessoffset[s.cbop & 0xFF] : yub::accessoffset[s.lastopc & 0xFF];
        return elapsed + charged + offset + s.accessextra;
    }

    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) ram[address++] = b;
    }

  private:
    uint8_t read(uint16_t a) {
        log.push_back({a, ram[a], false, accesscycle()});
        return ram[a];
    }
    void write(uint16_t a, uint8_t v) {
        log.push_back({a, v, true, accesscycle()});
        ram[a] = v;
        if (a == stopcpuaddress) s.stopcpu = 1;
    }
};

} // namespace yubtest
