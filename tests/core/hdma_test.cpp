// GBC HBlank DMA as the colour console shows it through HDMA1-HDMA5 (gbc-hw-tests hdma_start*).
#include "machinefixture.h"
#include <gtest/gtest.h>

using yubtest::machine;

namespace {

// A colour-mode machine with the LCD on and an HBlank DMA of 20 blocks from 0x0000 to 0x8000 started
// in VBlank (where a frame ends), so no block has been copied yet.
struct hdmamachine {
    machine m{{0x18, 0xFE}, 0x80};
    hdmamachine() {
        m.gb.writemem(0xFF40, 0x80);
        m.gb.runframe();
        m.gb.runframe();
        EXPECT_EQ(m.gb.lcd.STAT & 3, 1);
        for (uint16_t a = 0xFF51; a <= 0xFF54; ++a) m.gb.writemem(a, 0x00);
        m.gb.writemem(0xFF55, 0x93);
    }
};

TEST(Hdma, SourceAndDestinationRegistersAreWriteOnly) {
    hdmamachine h;
    h.m.gb.writemem(0xFF53, 0x92);
    for (uint16_t a = 0xFF51; a <= 0xFF54; ++a) EXPECT_EQ(h.m.gb.readmem(a), 0xFF) << a;
    EXPECT_EQ(h.m.gb.debugread(0xFF53), 0x92) << "the debugger still sees the destination";
}

TEST(Hdma, StoppingReadsBackTheLengthWritten) {
    for (uint8_t written : {0x00, 0x0F}) {
        hdmamachine h;
        EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x13);
        h.m.gb.writemem(0xFF55, written);
        EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x80 | written);
    }
}

TEST(Hdma, SwitchingTheLcdOffOutsideHBlankCopiesABlock) {
    hdmamachine h;
    h.m.gb.writemem(0xFF40, 0x00);
    EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x12);
    h.m.gb.writemem(0xFF40, 0x80);
    EXPECT_EQ(h.m.gb.readmem(0xFF55), 0x12) << "switching on copies nothing";
}

} // namespace
