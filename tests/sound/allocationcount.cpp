/*
 * Replaces the global operator new and delete with malloc and free, adding one to an atomic
 * counter for each allocation requested.
 */
#include "allocationcount.h"
#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
} // namespace

long yubtest::allocationcount() { return allocations.load(); }

void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
