// Fuzzes movie playback: a read offset from the first four bytes, then the movie file. Every frame
// the movie gives joypad 1 the file's byte at its position, no buttons before the start and the
// last byte held after the end, which the target checks against the bytes themselves.
#include "driver/movie.h"
#include "fuzzfile.h"
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t offset;
    std::memcpy(&offset, data, 4);
    offset %= 4096; // far offsets only repeat near ones, a frame at a time
    const uint8_t* bytes = data + 4;
    const size_t n = size - 4;
    auto movie = yub::tdemo::play(fuzzing::fuzzfile("movie.dmo", bytes, n), offset);
    std::array<uint8_t, 4> pads{0x55, 0, 0, 0};
    uint8_t held = 0x55;
    const int64_t frames = int64_t(n) + 8 + (offset < 0 ? -int64_t(offset) : 0);
    for (int64_t i = 0; i < frames; ++i) {
        movie->frame(pads);
        const int64_t at = i + offset;
        const uint8_t want = at < 0 ? 0 : at < int64_t(n) ? bytes[at] : held;
        if (pads[0] != want) std::abort();
        held = pads[0];
    }
    return 0;
}
