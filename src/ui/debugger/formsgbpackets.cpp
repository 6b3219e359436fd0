/*
 * Turns command packets and link bytes into lines for the log window.
 */
#include "ui/debugger/formsgbpackets.h"
#include "debugger/textutil.h"
#include "video/sgb.h"

namespace yub {

void TFormsgbpackets::addcommand(int packets, const uint8_t* data) {
    // Packet p starts at byte 16 * p; the cap of seven limits reading to 112 bytes.
    for (int p = 0; p < packets && p < 7; ++p) addline(sgbpacketline(data + 16 * p, p == 0));
}

void TFormsgbpackets::addlinkbyte(uint8_t sent, uint8_t received, bool internal) {
    addline("link: sent " + hexdigits(sent, 2) + " received " + hexdigits(received, 2) +
            (internal ? " (our clock)" : " (other clock)"));
}

} // namespace yub
