// The machine's state, one plain record per device. The machine `tgb` holds each record once; the
// renderer, the sound unit and the link read the records they need through a const pointer that
// the machine gives them when they are attached, so no fact lives in two places. Each record is
// what one save-state writer walks: its chunks are named after these fields.
#pragma once
#include <array>
#include <cstdint>

namespace yub {

// One register write made during pixel transfer, for mid-line effects.
struct tlinewrite {
    uint32_t address; // 0xFF40, 0xFF42, 0xFF43, 0xFF47-0xFF4B
    uint32_t oldvalue;
    int32_t stamp; // falls by one every two dots; the write happened at column 162 - 2 * stamp
    uint32_t newvalue;
};

// Interrupt request bits, as in IF and IE and the request lines.
enum : uint8_t {
    int_vblank = 0x01,
    int_stat = 0x02,
    int_timer = 0x04,
    int_serial = 0x08,
    int_joypad = 0x10,
    int_all = 0x1F,
};

// The states of the LCD timeline. Each state's action runs when its time runs out and chooses the
// next state. Lines 0-143 run linestart, oamsearch, oamsearchend, transfer, transferrest,
// hblankstart and hblank; line 144 vblankstart and vblank; lines 145-152 vblanklinestart and
// vblankline; line 153 shows LY 153 for two M-cycles (line153) and LY 0 for the rest (line153ly0) on
// the colour console; on the monochrome console LY reads 153 for one M-cycle, then 0 while the
// coincidence still compares 153 (line153cmp) and for one M-cycle with no coincidence (line153gap).
enum tlcdstate : uint8_t {
    lcd_underived = 0,        // a loaded state has not been placed on the timeline yet
    lcd_off = 1,              // the LCD is switched off
    lcd_linestart = 2,        // first M-cycle of a line; STAT still shows the previous mode
    lcd_oamsearch = 3,        // mode 2
    lcd_oamsearchend = 4,     // last M-cycle of mode 2: OAM closed, VRAM closed on monochrome hardware
    lcd_transfer = 5,         // mode 3 until the renderer starts the line
    lcd_transferrest = 6,     // mode 3 with its sprite and window extension
    lcd_hblankstart = 7,      // first M-cycle of mode 0
    lcd_hblank = 8,           // mode 0 until the line ends
    lcd_vblankstart = 9,      // first M-cycle of line 144, before the VBlank request
    lcd_vblank = 10,          // rest of the start of VBlank; the frame ends here
    lcd_vblanklinestart = 11, // first M-cycle of lines 145-152
    lcd_vblankline = 12,      // rest of a VBlank line
    lcd_line153 = 13,         // line 153 while LY still reads 153
    lcd_line153ly0 = 14,      // line 153 once LY reads 0
    lcd_switchedon = 15,      // the LCD was just switched on
    lcd_firstline = 16,       // first line after switching on: no OAM search
    lcd_line153cmp = 17,      // monochrome line 153: LY reads 0, LY = LYC still compares 153
    lcd_line153gap = 18,      // monochrome line 153: LY reads 0, no coincidence yet
};

// Model flags.
struct tmodelstate {
    uint8_t gbcmode = 0; // GBC features active
    uint8_t gbchw = 0;   // the hardware is a GBC, also while it runs a DMG program
    uint8_t sgbmode = 0; // Super Game Boy functions active
    // The hardware is a Super Game Boy, also while it runs a program without SGB functions (set at
    // power-on, for the state the boot program leaves).
    uint8_t sgbhw = 0;
    // The colour boot ROM started this run: a DMG program keeps the colours it was given.
    uint8_t gbcboot = 0;
};

// Speed switch and STOP.
struct tspeedstate {
    uint8_t doublespeed = 0, key1prepare = 0, speedpending = 0, STOP = 0;
    int32_t unitspercycle = 2; // units per M-cycle: 2, 1 at double speed
};

// WRAM and VRAM banks and the boot ROM mapping.
struct tbankstate {
    uint8_t SVBK = 0, wrambank = 1, VBK = 0;
    uint8_t* wrambankptr = nullptr;
    uint8_t* vrambankptr = nullptr;
    uint32_t bootromsize = 0; // 0 while no boot ROM is mapped
    bool gbcbootrunning = false;
};

// Interrupt flags, enables and request lines.
struct tirqstate {
    uint8_t IF = 0, IE = 0, ilines = 0;
    uint32_t statholdmask = 0, statholdtime = 0x80000001;
    uint8_t irqextra = 0;
    uint8_t haltwake = 0; // the pending interrupt woke the CPU from HALT
};

// The divider with the serial clock schedule, and the timer.
struct ttimerstate {
    uint32_t divbase = 0;
    int32_t divcountdown = 0;
    uint32_t divinterval = 4096, divsteplen = 4096;
    uint8_t divvalid = 0;
    uint32_t savedinterval = 0;
    int32_t savedcountdown = 0;
    uint32_t serialmask = 0;
    uint8_t divresetpending = 0;
    int32_t saveddivcountdown = 0;
    uint32_t divoffset = 0;
    uint8_t DIV = 0;
    uint32_t prevdivider = 0;
    bool inticks = false;

    uint8_t TIMA = 0, TMA = 0, TAC = 0;
    uint32_t timashift = 9, timaoverflow = 0;
    int32_t timercountdown = 0;
    uint32_t timawritetime = 0;
    uint32_t lastoverflow = 0x40000000; // divider value of the last TIMA overflow
    uint8_t timerdirty = 0;
    uint32_t reloadstate = 0;
};

// The serial port, and the GBC infrared port beside it.
struct tserialstate {
    uint8_t SB = 0, SC = 0, serialout = 0, serialbits = 0, serialhalf = 0;
    uint8_t RP = 0;
    uint32_t starttime = 0; // divider value at the last SC write
};

// The joypad register, its input timing and the input movie's pads.
struct tjoypadstate {
    uint8_t P1 = 0xCF;
    std::array<uint8_t, 8> keystate{};
    int32_t settletime = 0;
    uint8_t bounceswitch = 0;
    int lyfirstifread = -1;
    struct {
        int pad = -1, button = 0;
        bool state = false;
        uint32_t time = 0;
        int count = 0;
    } bounce;
    uint8_t movieactive = 0;
    // While a movie is active, key events change only these bytes, and each frame's byte goes
    // through the movie before they are applied to the joypads.
    std::array<uint8_t, 4> moviepads{};
    uint8_t inputpoll = 0;
};

// OAM DMA and GBC DMA.
struct tdmastate {
    uint8_t DMA = 0;
    int32_t oamdmaleft = 0;
    uint32_t oamdmaend = 0;
    uint32_t oamdmafrom = 0;              // when the transfer takes OAM: one M-cycle after a fresh start
    std::array<uint8_t, 160> oambefore{}; // OAM as it was until then
    uint8_t dmapending = 0;
    uint16_t hdmasrc = 0xFFFF, hdmadst = 0xFFFF;
    uint8_t HDMA5 = 0xFF;
};

// Bits 16-17 of a `spriteduration_cache` entry on the monochrome console: the dots of the line's
// mode-3 extension past whole M-cycles. They decide how much later than STAT's change to mode 0 the
// mode-0 interrupt reaches a running or a halted CPU.
constexpr int spritedur_dotshift = 16;
constexpr int32_t spritedur_unitsmask = (1 << spritedur_dotshift) - 1;

// LCD timing and the LCD registers. The renderer draws from these registers and the write log.
struct tlcdtiming {
    tlcdstate lcdstate = lcd_underived;
    int32_t vidtime = 0;
    uint8_t LY = 0;
    uint32_t LYC = 0, LCDC = 0, STAT = 0x80, STATwritten = 0;
    uint8_t SCX = 0, SCY = 0, WX = 0, WY = 0, BGP = 0, OBP0 = 0, OBP1 = 0;
    uint8_t BCPS = 0, OCPS = 0;
    uint8_t delayedlcdint = 0;
    bool statwriting = false;
    uint8_t vramreadblocked = 0, vidinacc = 0, oamblocked = 0, palblocked = 0;
    uint8_t vrampageshandled = 0; // the VRAM pages currently go through the blocking handler
    int32_t spriteduration = 0;
    std::array<uint8_t, 176> spritedurdirty{};
    std::array<int32_t, 176> spriteduration_cache{};
    int32_t spriteheight = 8;
    int32_t lcdoffphase = 0;
    int32_t stampoffset = 0;
    std::array<tlinewrite, 25> linewritelog{};
    int linewritecount = 0;
    uint8_t stamppending = 0;
    int32_t vidstatus = 0, lcdpos = -1;
    uint8_t lcdint = 0;
    uint8_t drawnextframe = 1;
};

// The reasons the scheduler has to look at its events after a piece of CPU time. `eventpending`
// holds those that hold; any one of them sends the scheduler through event processing.
enum : uint32_t {
    ev_dispatch = 1u << 0,     // interrupts waiting to be dispatched
    ev_settle = 1u << 1,       // the joypad lines are settling after a P1 write
    ev_bounce = 1u << 2,       // a key bounce is due
    ev_timerreload = 1u << 3,  // a TIMA reload found exactly on time delays its interrupt
    ev_speedswitch = 1u << 4,  // STOP armed the speed switch
    ev_oamdmastart = 1u << 5,  // an OAM DMA was written and starts
    ev_timerdirty = 1u << 6,   // the timer schedule must be recomputed
    ev_framedone = 1u << 7,    // the frame ended while events were pending
    ev_oamdmabusy = 1u << 8,   // an OAM DMA occupies the bus
    ev_debugmessage = 1u << 9, // the debugger has a message while stepping
};

// The frame scheduler.
struct tschedstate {
    uint32_t eventpending = 0; // ev_ bits
    uint32_t dispatchmask = 0;
    uint8_t framedone = 0;
    uint32_t framestart = 0;
    uint32_t haltedunits = 0;
    uint32_t stalledunits = 0;
    uint8_t debugstep = 0;
    int32_t steptime = 0;
    int32_t budgetgiven = 0;
    bool cpurunning = false;
    uint32_t changecount = 0;
    uint32_t frameresult = 0;
    // M-cycles the CPU owes while it waits in a confirmed idle loop (always 0 between frames).
    int32_t owed = 0;
    uint8_t owedsure = 0; // owed on the ground that the CPU stays in its loop until LY changes
    // LY changes owed through by an LY-polling loop that stays for either value: the owed count at
    // each and the LY before it, so the owed cycles are run in parts that read LY of their time.
    // Only changes whose following stretch is shorter than a pass and a bit are kept before the
    // last (a longer stretch leaves no trace of the value read before it).
    struct tlychange {
        int32_t at = 0;
        uint8_t before = 0;
    };
    std::array<tlychange, 4> lychange{};
    uint8_t lychanges = 0;
};

// What a renderer, sound unit or link sees before a machine is attached: everything off.
inline const tmodelstate nomodel{};
inline const tspeedstate nospeed{};
inline const tserialstate noserial{};
inline const tlcdtiming nolcd{};

} // namespace yub
