// Fuzzes the state reader on bytes as they would come from a state file: the chunk frames, every
// component's chunk taker and the checks after a load. An input that loads is then run for a few
// frames, so a value the checks let through that indexes an array, bounds a loop or stalls the
// scheduler (the fuzz build checks that every frame moves time) shows up here. The first byte
// chooses the monochrome or the colour machine.
#include "statefuzzmachine.h"
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static tfuzzmachine machines[2] = {tfuzzmachine(false), tfuzzmachine(true)};
    tfuzzmachine& m = machines[data[0] & 1];
    const std::vector<uint8_t> state(data + 1, data + size);
    try {
        yub::loadstatebytes(m.clean, m.gb, m.md5, "fuzz.gb", true, yub::load_intocurrent);
        if (yub::loadstatebytes(state, m.gb, m.md5, "fuzz.gb", true, yub::load_intocurrent).result == 0) {
            for (int frame = 0; frame < 4; ++frame) {
                m.gb.runframe();
                m.draw.present();
            }
        }
    } catch (const yub::tstateerror&) {
        // refused, with the machine as it was
    }
    return 0;
}
