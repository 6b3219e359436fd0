// A zero-filled buffer aligned to 4096 bytes, the unit in which ROM and RAM images are kept, so that
// every 4 KiB page of a bank starts on a page boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace yub {

class tmemblock {
  public:
    tmemblock() = default;
    explicit tmemblock(size_t size); // zero-filled; throws std::bad_alloc
    tmemblock(tmemblock&&) noexcept = default;
    tmemblock& operator=(tmemblock&&) noexcept = default;

    uint8_t* data() { return mem.get(); }
    const uint8_t* data() const { return mem.get(); }
    size_t size() const { return len; }
    bool empty() const { return len == 0; }

    // Changes the size, keeping the contents; bytes added are set to fill.
    void resize(size_t newsize, uint8_t fill = 0);

  private:
    struct tfree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], tfree> mem;
    size_t len = 0;
};

} // namespace yub
