// Fuzzes the link cable's receive path: whatever a peer sends, in reads of any size, mixed with the
// machine's calls, ends in a working link or a closed one, and the receive buffer stays bounded.
#include "fakelink.h"
#include <cstdlib>

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    linktest::fakelink f;
    // A peer that says it is paused holds a wait until the user quits: the user here quits soon.
    // Silence times out sooner too, so each input runs quickly.
    int waitingcalls = 0;
    f.host.waiting = [&waitingcalls] { return ++waitingcalls % 8 == 0; };
    f.link.timeoutseconds = 0.05L;
    f.link.linkedmovie = size > 0 && (data[0] & 1);
    if (size > 0 && (data[0] & 2))
        f.accepted();
    else {
        f.link.connect("127.0.0.1", true);
        f.net.connected();
    }
    f.link.setrunning(true);
    // Each step: a control byte (read length, and which machine call follows), then the read.
    size_t at = 1;
    while (at < size && f.link.linked) {
        const uint8_t control = data[at++];
        const size_t n = std::min<size_t>(size - at, size_t(control & 0x1F) + 1);
        f.net.data({data + at, data + at + n});
        at += n;
        f.now = (f.now + uint32_t(control) * 97) & yub::linktimemask;
        switch (control >> 5) {
            case 0: f.link.poll(); break;
            case 1: f.link.serialstart(uint8_t(n), true, control & 1); break;
            case 2: f.link.serialstart(uint8_t(n), false, false); break;
            case 3: f.link.externalclocktick(); break;
            case 4: f.link.shiftbit(); break;
            case 5: f.link.serialstop(); break;
            case 6: f.link.setpaused(control & 1); break;
            default: f.net.firetimer(); break;
        }
        require(f.link.buffered() <= yub::tgblinksocket::receivelimit);
        require(f.link.bitsshifted >= 0 && f.link.bitsshifted <= 8);
    }
    return 0;
}
