// The window of the Super Game Boy's command packets as programs send them, one line per packet,
// and, when asked, the bytes the link port exchanged.
#pragma once
#include "ui/debugger/logwindow.h"
#include <cstdint>

namespace yub {

class TFormsgbpackets : public tlogwindow {
    Q_OBJECT
  public:
    explicit TFormsgbpackets(QWidget* parent = nullptr) : tlogwindow("SGB packets", parent) {}
    // A command of packets 16-byte packets.
    void addcommand(int packets, const uint8_t* data);
    // A byte the serial port sent and the one it received.
    void addlinkbyte(uint8_t sent, uint8_t received, bool internal);
};

} // namespace yub
