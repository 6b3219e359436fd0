// SM83 CPU core: one resumable, budgeted operation over one record.
//
// The caller hands cpurun a budget of M-cycles. Whole instructions run until the budget is spent, an
// instruction or a register write sets stopcpu, or a timed data access (one that can reach I/O) would
// fall beyond the budget; then the instruction is suspended just before that access (clkopc) and
// finished at the start of the next call. The machine uses that to run its devices exactly between
// the M-cycles of an instruction.
#pragma once
#include "common/pagetable.h"
#include <cstdint>

namespace yub {

struct cpustate {
    int32_t budget = 0;   // M-cycles left in this call; may end negative after an overrun
    uint8_t F = 0, A = 0; // F valid only after packflags
    uint8_t C = 0, B = 0;
    uint8_t E = 0, D = 0;
    uint16_t HL = 0;
    uint16_t SP = 0;
    uint16_t PC = 0;
    uint8_t IME = 0;
    uint8_t IMA = 0; // the value IME takes before the next run; EI sets only this
    uint8_t HALT = 0;
    uint8_t fz = 0, fn = 0, fh = 0, fc = 0; // flags Z N H C, each 0 or 1
    const pagetable* pages = nullptr;
    uint8_t stopcpu = 0;
    // Idle-loop skipping, filled by the wait-loop detector.
    uint8_t waitloop_armed = 0;
    int32_t waitloop_jump = -1;  // address of the loop's backward branch opcode
    int32_t waitloop_period = 0; // M-cycles of one iteration
    uint8_t waitloop_seen = 0;
    uint8_t waitloop_lcdwatch = 0; // what the loop reads of the LCD (watch_ly, watch_stat)
    uint8_t memtimereg = 0;        // data held between the read and the write of a suspended instruction
    uint32_t lastopc = 0;
    uint32_t cbop = 0;
    uint32_t clkopc = 0;   // 0, or the M-cycle (1-3) at which a suspended instruction continues
    uint16_t opcodepc = 0; // address of the last opcode fetched through a page handler
    // Set by the debugger's stepping run: cpurun also returns before an instruction that starts in a
    // 16-byte block marked here (PC >> 4), with budget left.
    const uint8_t* stopmap = nullptr;
    // Set while the debugger follows the call stack: cpurun calls flow before each CALL, RST, RET
    // and RETI (taken or not), with PC at the instruction and the opcode in lastopc. The
    // instruction then runs. Without stopmap (nothing else to stop for) it is the plain run's.
    void (*flow)(void* obj) = nullptr;
    void* flowobj = nullptr;

    uint8_t (*read)(void* obj, uint16_t address) = nullptr;
    void* readobj = nullptr;
    void (*write)(void* obj, uint16_t address, uint8_t value) = nullptr;
    void* writeobj = nullptr;
    // Set by a machine whose read callback is a plain read through the page table and whose write
    // callback stores work RAM (0xC000-0xEFFF) where the table maps it for reading and counts the
    // write here: data accesses to pages with a direct pointer then skip the callbacks (work RAM
    // only for writes). Null: every data access goes through read and write.
    uint32_t* directwrites = nullptr;
    // With directwrites: LDH and LD (C) read and write high RAM (0xFF80-0xFFFE) here, while the high
    // page's entry reads through highread (no hook in the page).
    uint8_t* hram = nullptr;
    uint8_t (*highread)(void* obj, uint16_t address) = nullptr;
    // Optional, with readobj and writeobj: the accesses of LDH and LD (C) to 0xFF00-0xFFFF, which
    // a machine can serve without going through its page table. Null: read and write serve them.
    uint8_t (*readff)(void* obj, uint16_t address) = nullptr;
    void (*writeff)(void* obj, uint16_t address, uint8_t value) = nullptr;
    bool (*intpending)(void* obj) = nullptr;
    void* intpendingobj = nullptr;
    void (*stop)(void* obj) = nullptr;
    void* stopobj = nullptr;
    void (*haltbug)(void* obj) = nullptr;
    void* haltbugobj = nullptr;
    void (*illegal)(void* obj) = nullptr;
    void* illegalobj = nullptr;
    // A 16-bit increment or decrement of a value in 0xFE00-0xFEFF (the OAM bug); null: none.
    void (*idu)(void* obj) = nullptr;
    void* iduobj = nullptr;

    uint8_t inhaltcheck = 0;
    uint8_t cpuquirk = 0;      // HALT bug pending
    uint8_t haltbugswitch = 1; // copy of EmulateHaltBug
    uint32_t resumecycle = 0;  // clkopc of the instruction being finished, else 0
    uint8_t accessextra = 0;   // 1 during the write of a read-modify-write instruction

    uint16_t BC() const { return uint16_t(B << 8 | C); }
    uint16_t DE() const { return uint16_t(D << 8 | E); }
    uint16_t AF() const { return uint16_t(A << 8 | F); }
};

// M-cycle (from 0 at the opcode fetch) of each opcode's first timed access, 0 for none.
extern const uint8_t accessoffset[256];
// Same for the second byte of CB instructions: 2 for (HL) operands, else 0.
extern const uint8_t cbaccessoffset[256];
// DAA results: index N*1024 + H*512 + C*256 + A; new A in the high byte, new F in the low byte.
extern const uint16_t daatable[2048];

void cpurun(cpustate& s);

void packflags(cpustate& s);   // F from the four flag bytes
void unpackflags(cpustate& s); // the four flag bytes from F (low nibble of F cleared)

// Address of the instruction in progress (a suspended one included), and its inverse used when a
// stored instruction address is turned back into PC.
uint16_t instructionaddress(const cpustate& s);
uint16_t pcfrominstructionaddress(const cpustate& s, uint16_t address);

} // namespace yub
