// Fuzzes the soft-patch readers (IPS, UPS, BPS) over a small image: a patch either applies, giving
// an image no larger than the limit, or is refused with a reason; it never reads or writes outside
// its buffers.
#include "cart/softpatch.h"
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image(0x8000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 8));
    constexpr size_t limit = 0x20000;
    try {
        const auto out = yub::applypatch(image, {data, size}, limit);
        if (out.size() > limit) std::abort();
    } catch (const yub::tpatcherror& e) {
        if (*e.what() == 0) std::abort(); // every refusal says why
    }
    return 0;
}
