/*
 * Gives out zeroed, page-aligned storage; a resize fills a second block before swapping it in, so
 * a failed allocation leaves the old contents in place.
 */
#include "cart/memblock.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace yub {

namespace {
constexpr std::align_val_t pagealign{4096};

uint8_t* allocate(size_t size) {
    // Never a zero-byte request, so an empty RAM still has a valid address.
    auto* p = static_cast<uint8_t*>(::operator new(std::max<size_t>(size, 1), pagealign));
    std::memset(p, 0, std::max<size_t>(size, 1));
    return p;
}
} // namespace

// Memory from the aligned operator new must be released with the same alignment value.
void tmemblock::tfree::operator()(uint8_t* p) const { ::operator delete(p, pagealign); }

tmemblock::tmemblock(size_t size) : mem(allocate(size)), len(size) {}

void tmemblock::resize(size_t newsize, uint8_t fill) {
    if (newsize == len && mem) return;
    std::unique_ptr<uint8_t[], tfree> n(allocate(newsize));
    if (mem) std::memcpy(n.get(), mem.get(), std::min(len, newsize));
    if (newsize > len) std::memset(n.get() + len, fill, newsize - len);
    mem = std::move(n);
    len = newsize;
}

} // namespace yub
