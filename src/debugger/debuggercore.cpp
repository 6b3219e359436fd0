#include "debugger/debuggercore.h"
#include "cart/mbcbase.h"
#include "cart/romram.h"
#include "debugger/debugmsg.h"
#include "debugger/disasmtables.h"
#include "debugger/expression.h"
#include "debugger/textutil.h"
#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace yub {

namespace {
void flowcall(void* core) { static_cast<tdebuggercore*>(core)->flowinstruction(); }
} // namespace

namespace {

const tdisasmtables& lengths() {
    static const tdisasmtables tables;
    return tables;
}

// The opcodes the CPU locks up on, looked up once: the check runs before every instruction.
bool illegal(uint8_t op) {
    static const auto table = [] {
        std::array<bool, 256> t{};
        for (int i = 0; i < 256; ++i) t[size_t(i)] = isillegalopcode(uint8_t(i));
        return t;
    }();
    return table[op];
}

bool isrst(uint8_t op) { return (op & 0xC7) == 0xC7; }
bool iscall(uint8_t op) { return op == 0xCD || (op & 0xE7) == 0xC4; }

// Whether a conditional CALL, RET or JP (bits 4-3 of the opcode) would be taken with these flags.
bool conditionholds(uint8_t op, const cpustate& c) {
    switch ((op >> 3) & 3) {
        case 0: return !c.fz;
        case 1: return c.fz;
        case 2: return !c.fc;
        default: return c.fc;
    }
}

bool inrange(uint16_t a, uint16_t low, uint16_t high) { return a >= low && a <= high; }

struct tcheckname {
    const char* name;
    bool tdebugsettings::*setting;
};

constexpr tcheckname checknames[] = {
    {"echo", &tdebugsettings::DebugEcho},         {"sram", &tdebugsettings::DebugSramBreak},
    {"vram", &tdebugsettings::DebugVRAMbreak},    {"mbc", &tdebugsettings::DebugMBCaddr},
    {"wram", &tdebugsettings::DebugWRAMbreak},    {"haltbug", &tdebugsettings::DebugHaltBugBreak},
    {"lcd", &tdebugsettings::DebugDisableLCD},    {"oamdma", &tdebugsettings::DebugOAMDMABreak},
    {"ldbb", &tdebugsettings::DebugSrcBrk},       {"inc16", &tdebugsettings::DebugInc16OAMBreak},
    {"sgb", &tdebugsettings::DebugSgbStartBreak},
};

} // namespace

std::string breakreasontext(int32_t reason) {
    switch (reason) {
        case reason_none: return "none";
        case reason_breakpoint: return "breakpoint";
        case reason_invalidopcode: return "invalid opcode";
        case reason_tracing: return "tracing";
        case reason_user: return "";
        case reason_access: return "access";
        case reason_haltbug: return "halt with interrupts disabled bug";
        case reason_vram: return "accessing inaccessible VRAM";
        case reason_oam: return "accessing inaccessible OAM";
        case reason_echo: return "accessing echo ram";
        case reason_wram: return "reading uninitialized WRAM";
        case reason_sram: return "accessing disabled SRAM";
        case reason_mbc: return "MBC write exception";
        case reason_lcdoff: return "disabling LCD outside vblank";
        case reason_inc16oam: return "16 bits inc/dec in OAM range";
        case reason_stepout: return "step out";
        case reason_sgbstart: return "SGB transfer start";
        case reason_hram: return "reading uninitialized HRAM";
        case reason_profiler: return "execution profiler";
        case reason_oamsprites: return "enabling sprites with uninited OAM";
        case reason_oamuninit: return "reading uninitialized OAM";
        case reason_oamdmastart: return "OAM DMA problem access initial breakpoint";
        case reason_oamdmabad: return "bad memory access during OAM DMA";
        case reason_oamdmasim: return "internal breakpoint OAM DMA to memory access";
        case reason_gdmasim: return "GDMA access breakpoint";
        case reason_nocaption: return "NOCAPTION";
        case reason_stepback: return "step back";
        case reason_runback: return "start of history";
        case reason_framestart: return "frame start";
        default: return "unknown breakpoint type " + std::to_string(reason);
    }
}

bool enablecheck(tdebugsettings& settings, std::string_view name) {
    const std::string n = lower(name);
    bool known = n == "all";
    for (const tcheckname& c : checknames)
        if (n == "all" || n == c.name) settings.*c.setting = known = true;
    return known;
}

// --- profiler --------------------------------------------------------------------------------------

void tpcprofiler::size(uint32_t romsize, uint32_t ramsize, uint32_t wramsize) {
    // The same areas keep what was logged (a switch between logging and break mode, a restart):
    // only "clear" or another cartridge's sizes start over.
    const size_t n = (size_t(romsize) + ramsize + wramsize + 128 + 7) / 8;
    if (romsize == romsize_ && ramsize == ramsize_ && wramsize == wramsize_ && bits.size() == n) return;
    romsize_ = romsize, ramsize_ = ramsize, wramsize_ = wramsize;
    bits.assign(n, 0);
    seencount = 0;
}

void tpcprofiler::clear() {
    std::fill(bits.begin(), bits.end(), 0);
    seencount = 0;
}

std::optional<uint64_t> tpcprofiler::bitindex(int wrambank, int bank, uint16_t address) const {
    // The areas are laid out ROM, cartridge RAM, work RAM, HRAM. Each is masked to the size it had
    // when logging started: a cartridge loaded since then must not reach past the bitmap.
    if (bits.empty()) return std::nullopt; // never started
    uint64_t index;
    const uint32_t b = uint32_t(std::max(bank, 0));
    if (address < 0x8000) {
        if (!romsize_) return std::nullopt;
        index = (uint64_t(b) * 0x4000 + (address & 0x3FFF)) % romsize_;
    } else if (address < 0xA000) {
        return std::nullopt;
    } else if (address < 0xC000) {
        if (!ramsize_) return std::nullopt;
        index = romsize_ + (uint64_t(b) * 0x2000 + (address & 0x1FFF)) % ramsize_;
    } else if (address < 0xFE00) {
        if (!wramsize_) return std::nullopt;
        const bool banked = address & 0x1000;
        const uint32_t wbank = banked ? uint32_t(std::max(wrambank, 1)) : 0;
        index = romsize_ + ramsize_ + (uint64_t(wbank) * 0x1000 + (address & 0xFFF)) % wramsize_;
    } else if (address >= 0xFF80 && address < 0xFFFF) {
        index = uint64_t(romsize_) + ramsize_ + wramsize_ + (address - 0xFF80);
    } else {
        return std::nullopt;
    }
    if (index / 8 >= bits.size()) return std::nullopt;
    return index;
}

bool tpcprofiler::seen(int wrambank, int bank, uint16_t address) const {
    const auto index = bitindex(wrambank, bank, address);
    return index && (bits[*index / 8] & (1u << (*index & 7)));
}

bool tpcprofiler::test(const tgb& gb, int bank, uint16_t address) {
    const auto index = bitindex(gb.banks.wrambank, bank, address);
    if (!index) return false;
    uint8_t& byte = bits[*index / 8];
    const uint8_t bit = uint8_t(1u << (*index & 7));
    if (byte & bit) return false;
    if (breakmode) return true;
    byte |= bit;
    ++seencount;
    return false;
}

// --- set-up ----------------------------------------------------------------------------------------

tdebuggercore::tdebuggercore(tgb& g) : gb(g), view(g) {
    for (auto& e : shadowpages) e = {nullptr, &shadowread, this};
    gb.attachdebugger(this);
}

tdebuggercore::~tdebuggercore() {
    if (gb.debugger == this) {
        gb.attachdebugger(nullptr);
        gb.sched.debugstep = 0;
        gb.cpu.flow = nullptr;
    }
}

// Areas with a single bank (the fixed work RAM, its echo, OAM, I/O, high RAM) are bank 0: linkers
// write their symbols as "00:C01F" and "00:FF80", and a breakpoint set from one must match.
int tdebuggercore::bankof(uint16_t address) const {
    if (address < 0x8000 || (address >= 0xA000 && address < 0xC000))
        return gb.cart() ? gb.cart()->getbank(address) : -1;
    if (address < 0xA000) return gb.banks.VBK;
    if (address >= 0xFE00 || !(address & 0x1000)) return 0;
    return gb.banks.wrambank;
}

bool tdebuggercore::matchesbank(int32_t low, int32_t high, uint16_t address) const {
    if (low < 0) return true;
    const int bank = bankof(address);
    return bank >= 0 && bank >= low && bank <= std::max(low, high);
}

tbreakpoint& tdebuggercore::addbreakpoint(const tbreakpoint& bp) {
    breakpoints_.push_front(bp);
    rebuildmaps();
    return breakpoints_.front();
}

taccessbreakpoint& tdebuggercore::addaccessbreakpoint(const taccessbreakpoint& ab) {
    access_.push_front(ab);
    // Not front() after the rebuild: the first user breakpoint brings the DMA simulation's checks,
    // which go in front of it.
    taccessbreakpoint& added = access_.front();
    rebuildaccessmaps();
    return added;
}

void tdebuggercore::rebuildmaps() {
    execmap.fill(0);
    markmap.fill(0);
    bool anypc = false, anyenabled = false;
    for (const tbreakpoint& bp : breakpoints_) {
        if (!bp.temporary && !bp.anypc) markmap[bp.address >> 4] = 1;
        if (bp.disabled) continue;
        anyenabled = true;
        if (bp.anypc)
            anypc = true;
        else
            execmap[bp.address >> 4] = 1;
    }
    if (anypc) execmap.fill(1);
    // A trace of a range asks only in that range's blocks; one waiting for its start address only
    // there.
    const bool traceall = tracing() && !tracearmed && traceoptions.low == 0 && traceoptions.high == 0xFFFF;
    if (tracing() && !traceall) {
        const uint16_t low = tracearmed ? uint16_t(traceoptions.fromaddress) : traceoptions.low;
        const uint16_t high = tracearmed ? uint16_t(traceoptions.fromaddress) : traceoptions.high;
        for (uint32_t block = low >> 4; block <= uint32_t(high >> 4); ++block) execmap[block] = 1;
    }
    followcalls = trackcalls;
    bool accessenabled = false;
    for (const taccessbreakpoint& ab : access_) accessenabled |= !ab.disabled;
    const bool messages = settings.DebugMsgFile || settings.DebugMsgFileTS || settings.DebugMsgWindow;
    blockmap = execmap.data();
    const bool replaying = replay.mode != treplay::off;
    everyinstruction = anypc || messages || shadowneeded() || traceall || replaying;
    const bool wasstepping = gb.sched.debugstep;
    gb.sched.debugstep = anyenabled || accessenabled || settings.DebugHaltBugBreak ||
                         settings.DebugSgbStartBreak || messages || tracing() || replaying;
    // The stepping run keeps the current instruction's address from its first check on; one
    // suspended when stepping starts is found from the CPU, as a loaded state's is.
    if (gb.sched.debugstep && !wasstepping && !gb.sched.cpurunning)
        currentaddress = instructionaddress(gb.cpu);
    // The call stack alone needs no stepping: the plain run tells of each call and return (the
    // stepping run sets its own hook per piece).
    gb.cpu.flow = trackcalls && !gb.sched.debugstep ? &flowcall : nullptr;
    gb.cpu.flowobj = this;
    gb.eventcheck();
}

void tdebuggercore::rebuildaccessmaps() {
    updatedmasimulation();
    readmap.fill(0);
    writemap.fill(0);
    jumpwatch = false;
    anyaccess = false;
    for (const taccessbreakpoint& ab : access_) {
        if (ab.disabled) continue;
        anyaccess = true;
        jumpwatch |= ab.onjump;
        for (uint32_t block = ab.startaddr >> 4; block <= uint32_t(ab.endaddr >> 4); ++block) {
            if (ab.onread || ab.onexecute || ab.onjump) readmap[block] = 1;
            if (ab.onwrite) writemap[block] = 1;
        }
    }
    rebuildmaps();
}

void tdebuggercore::deletetemporary() {
    breakpoints_.remove_if([](const tbreakpoint& bp) { return bp.temporary; });
    rebuildmaps();
}

void tdebuggercore::deletekind(int32_t kind) {
    breakpoints_.remove_if([&](const tbreakpoint& bp) { return bp.kind == kind; });
    rebuildmaps();
}

void tdebuggercore::deleteall() {
    breakpoints_.clear();
    access_.remove_if([](const taccessbreakpoint& ab) { return !ab.internal; });
    rebuildaccessmaps();
}

void tdebuggercore::disableall() {
    for (tbreakpoint& bp : breakpoints_) bp.disabled = true;
    rebuildmaps();
}

void tdebuggercore::disableallaccess() {
    for (taccessbreakpoint& ab : access_) ab.disabled = true;
    rebuildaccessmaps();
}

// --- the check before each instruction ----------------------------------------------------------

int tdebuggercore::breakcheck(std::string& description) {
    if (replay.mode != treplay::off) return replaycheck(description);
    const int32_t reason = checkinstruction();
    if (reason) description = breakreasontext(reason);
    lastreason = reason;
    return reason;
}

void tdebuggercore::breakhandler(const std::string& description) {
    // A replay that found its check leaves the frame there, without a stop.
    if (replay.mode == treplay::find) return gb.leaveframe();
    stopmachine(description, lastreason);
}

// --- going back ----------------------------------------------------------------------------------

tcheckpoint tdebuggercore::checkpoint() const {
    return {gb.clock(), uint32_t(gb.sched.steptime), gb.cpu.PC, gb.cpu.clkopc, gb.cpu.HALT != 0};
}

int tdebuggercore::replaycheck(std::string& description) {
    const int64_t index = replay.count++;
    if (replay.mode == treplay::find) {
        if (checkpoint() == replay.target) {
            replay.found = index;
            return reason_nocaption;
        }
        if (replay.collecthits)
            if (const int32_t r = checkinstruction()) replay.hits.emplace_back(index, r);
        return 0;
    }
    if (index != replay.stopat) return 0;
    const int32_t reason = replay.reason;
    // A stop on a user's breakpoint or check tells what it told the first time (the access).
    hitaddress = -1;
    if (reason < reason_stepback) checkinstruction();
    endreplay();
    description = breakreasontext(reason);
    lastreason = reason;
    return reason;
}

void tdebuggercore::beginreplay(treplay::tmode mode) {
    replay.mode = mode;
    replay.count = 0;
    replay.found = -1;
    replay.hits.clear();
    rebuildmaps();
}

void tdebuggercore::endreplay() {
    replay.mode = treplay::off;
    rebuildmaps();
}

// The new machine has other banks and perhaps a suspended instruction: the maps follow it; it has
// its own stack.
void tdebuggercore::machinereplaced() {
    currentaddress = gb.cpu.clkopc == 0 ? gb.cpu.PC : instructionaddress(gb.cpu);
    calls.clear();
    callevent.pending = false;
    illegalat = -1;
    rebuildmaps();
}

bool tdebuggercore::reverse(treversekind kind) {
    if (!canreverse || !canreverse()) return false;
    reversing = {true, kind, checkpoint()};
    gb.leaveframe();
    animating_ = false;
    resume();
    return true;
}

bool tdebuggercore::shadowneeded() const { return anyaccess || settings.DebugHaltBugBreak; }

int32_t tdebuggercore::checkinstruction() {
    breakreason = 0;
    hitaddress = -1;
    if (dmawindowopen && clockdiff(dmawindowend, gb.clock()) <= 0) rebuildaccessmaps();
    const uint16_t pc = currentaddress;
    const bool mid = gb.cpu.clkopc != 0;
    const uint8_t op = gb.debugread(pc);
    if (trackcalls && replay.mode == treplay::off) {
        settlecallstack();
        if (!mid && !gb.cpu.HALT && callstackopcode(op)) notecallstack(pc, op);
    }
    // A replay's checks were made, logged and told the first time.
    if (tracing() && replay.mode == treplay::off) traceinstruction(pc, mid);
    if (!mid && op == 0x52 && replay.mode == treplay::off &&
        (settings.DebugMsgFile || settings.DebugMsgFileTS || settings.DebugMsgWindow))
        debugmessageat(pc);
    if (shadowneeded()) runshadow(mid);
    // The CPU locks up on an undefined opcode; say so once, not at every M-cycle of the lock.
    if (!mid && !gb.cpu.HALT && illegal(op)) {
        if (!breakreason && illegalat != pc) breakreason = reason_invalidopcode;
        illegalat = pc;
    } else {
        illegalat = -1;
    }
    if (breakreason) return breakreason;
    if (execmap[pc >> 4]) return executiontest();
    return 0;
}

void tdebuggercore::runshadow(bool mid) {
    const uint16_t pc = currentaddress;
    shadowcpu = gb.cpu;
    shadowcpu.pages = &shadowpages;
    shadowcpu.read = &shadowread, shadowcpu.readobj = this;
    shadowcpu.write = &shadowwrite, shadowcpu.writeobj = this;
    shadowcpu.readff = nullptr, shadowcpu.writeff = nullptr;
    shadowcpu.directwrites = nullptr, shadowcpu.hram = nullptr; // every access reaches the watch
    shadowcpu.stop = nullptr, shadowcpu.haltbug = nullptr, shadowcpu.illegal = nullptr;
    shadowcpu.waitloop_armed = 0;
    shadowcpu.cpuquirk = 0;
    // A suspended instruction fetched its opcode before; that fetch is checked here, ahead of the
    // rest, so that what the rest does (an OAM DMA starting) does not count for it.
    if (mid) {
        const uint16_t resumepc = shadowcpu.PC;
        shadowcpu.PC = pc;
        readcheck(pc);
        shadowcpu.PC = resumepc;
    }
    // One M-cycle at a time, as long as the instruction is suspended before an access still to come.
    for (int step = 0; step < 4 && (step == 0 || shadowcpu.clkopc); ++step) {
        shadowcpu.budget = 1;
        cpurun(shadowcpu);
    }
    if (jumpwatch && !gb.cpu.HALT) checkjump(shadowcpu.PC);
    if (shadowcpu.cpuquirk && settings.DebugHaltBugBreak && !breakreason &&
        gb.debugread(uint16_t(pc + 1)) != 0)
        breakreason = reason_haltbug;
}

void tdebuggercore::checkjump(uint16_t target) {
    const uint16_t pc = currentaddress;
    const uint8_t op = gb.debugread(pc);
    if (target == pc || target == uint16_t(pc + lengths().operandkind[op])) return;
    const uint8_t value = gb.debugread(target);
    for (const taccessbreakpoint& ab : access_) {
        if (ab.disabled || !ab.onjump || !inrange(target, ab.startaddr, ab.endaddr)) continue;
        if (!matchesbank(ab.banklow, ab.bankhigh, target)) continue;
        if (ab.value >= 0 && ab.value != value) continue;
        if (ab.internal && ab.readcheck && !ab.readcheck(target)) continue;
        if (ab.reason && !breakreason) breakreason = ab.reason, hitaddress = target;
        return;
    }
}

uint8_t tdebuggercore::shadowread(void* obj, uint16_t address) {
    return static_cast<tdebuggercore*>(obj)->readcheck(address);
}

void tdebuggercore::shadowwrite(void* obj, uint16_t address, uint8_t value) {
    static_cast<tdebuggercore*>(obj)->writecheck(address, value);
}

bool tdebuggercore::accesshit(const taccessbreakpoint& ab, uint16_t address, bool fetch, int value) const {
    if (ab.disabled || !inrange(address, ab.startaddr, ab.endaddr)) return false;
    if (!(fetch ? ab.onexecute : ab.onread)) return false;
    if (ab.value >= 0 && ab.value != value) return false;
    return matchesbank(ab.banklow, ab.bankhigh, address);
}

uint8_t tdebuggercore::readcheck(uint16_t address) {
    // Through the side-effect-free read: a check must not acknowledge, latch or switch anything.
    const uint8_t value = gb.debugread(address);
    if (!readmap[address >> 4]) return value;
    const bool fetch = !insimulation && address == shadowcpu.PC;
    for (const taccessbreakpoint& ab : access_) {
        if (!accesshit(ab, address, fetch, value)) continue;
        if (ab.internal && ab.readcheck && !ab.readcheck(address)) continue;
        if (ab.reason) {
            if (!breakreason) breakreason = ab.reason, hitaddress = address;
            break;
        }
    }
    return value;
}

void tdebuggercore::writecheck(uint16_t address, uint8_t value) {
    notewrite(address, value);
    if (breakreason || !writemap[address >> 4]) return;
    for (const taccessbreakpoint& ab : access_) {
        if (ab.disabled || !ab.onwrite || !inrange(address, ab.startaddr, ab.endaddr)) continue;
        if ((ab.value >= 0 && ab.value != value) || !matchesbank(ab.banklow, ab.bankhigh, address)) continue;
        if (ab.internal && ab.writecheck && !ab.writecheck(address, value)) continue;
        if (ab.reason) {
            if (!breakreason) breakreason = ab.reason, hitaddress = address;
            break;
        }
    }
}

// --- execution breakpoints -----------------------------------------------------------------------

int32_t tdebuggercore::executiontest() {
    const uint16_t pc = currentaddress;
    const int bank = bankof(pc);
    // A step's temporary breakpoint is the newest and matches every address: it would hide the
    // user's breakpoint at the same instruction, so animation would never stop there. It only
    // answers when nothing else does.
    int32_t stepping = 0;
    for (auto it = breakpoints_.begin(); it != breakpoints_.end();) {
        tbreakpoint& bp = *it;
        if (bp.disabled || !(bp.anypc || (bp.address == pc && (bp.bank < 0 || bp.bank == bank)))) {
            ++it;
            continue;
        }
        switch (bp.kind) {
            case kind_plain:
                if (bp.temporary && bp.anypc && bp.reason == reason_tracing) {
                    stepping = bp.reason;
                    break;
                }
                return bp.reason;
            case kind_conditional:
                if (conditionhit(bp, context())) return reason_breakpoint;
                break;
            case kind_ldbb:
                if (gb.cpu.clkopc == 0 && gb.debugread(pc) == 0x40) return bp.reason;
                break;
            case kind_inc16oam:
                if (inc16oam(gb.debugread(pc))) return reason_inc16oam;
                break;
            case kind_stepout:
                if (const int32_t r = stepouttest(it)) return r;
                continue; // the iterator has moved on
            case kind_profiler:
                if (profiler.test(gb, bank, pc)) return reason_profiler;
                break;
            default: break;
        }
        ++it;
    }
    return stepping;
}

// Step out: the routine's own calls run free (the breakpoint waits after each CALL); at its return,
// a temporary breakpoint stops before the instruction that follows.
int32_t tdebuggercore::stepouttest(std::list<tbreakpoint>::iterator& it) {
    const uint16_t pc = currentaddress;
    const uint8_t op = gb.debugread(pc);
    tbreakpoint& bp = *it;
    if (op == 0xCD || (iscall(op) && conditionholds(op, gb.cpu))) {
        bp.anypc = false;
        bp.address = uint16_t(pc + 3);
        bp.bank = -1;
    } else {
        bp.anypc = true;
    }
    const bool ret = op == 0xC9 || op == 0xD9 || ((op & 0xE7) == 0xC0 && conditionholds(op, gb.cpu));
    if (ret) {
        it = breakpoints_.erase(it);
        tbreakpoint next;
        next.anypc = true;
        next.temporary = true;
        next.reason = reason_stepout;
        breakpoints_.push_front(next);
    } else {
        ++it;
    }
    rebuildmaps();
    return 0;
}

bool tdebuggercore::inc16oam(uint8_t op) const {
    if (!(gb.lcd.LCDC & 0x80) || (gb.lcd.STAT & 3) == 1) return false;
    const cpustate& c = gb.cpu;
    const auto inoam = [](uint16_t a) { return a >= 0xFE00 && a <= 0xFE9F; };
    switch (op) {
        case 0x22:
        case 0x23:
        case 0x2A:
        case 0x2B:
        case 0x32:
        case 0x3A:
            if (inoam(c.HL)) return true;
            break;
        case 0x13:
        case 0x1B:
            if (inoam(c.DE())) return true;
            break;
        case 0x03:
        case 0x0B:
            if (inoam(c.BC())) return true;
            break;
        default: break;
    }
    if (c.SP < 0xFE00 || c.SP > 0xFEA0) return false;
    const bool usesstack = op >= 0xC0 && ((op & 0x0B) == 0x01 || (op & 0x07) == 0x04 || op == 0xCD ||
                                          (op & 0xE7) == 0xC0 || op == 0xC9 || op == 0xD9 || isrst(op));
    return usesstack || (c.IME && (gb.irq.IE & gb.irq.IF & 0x1F));
}

// --- debug messages ------------------------------------------------------------------------------

void tdebuggercore::debugmessageat(uint16_t address) {
    const auto message = scandebugmessage(view, -1, address);
    if (!message) return;
    std::string text;
    // A malformed expression in a game's message is the game's problem: it shows in the message
    // instead of unwinding through the CPU loop.
    try {
        text = expandmessage(message->text, context());
    } catch (const std::exception& e) {
        text = message->text + " [" + e.what() + "]";
    }
    writemessage(text);
}

void tdebuggercore::writemessage(const std::string& text) {
    const auto append = [&](const std::string& name) {
        std::ofstream out(messagedir / name, std::ios::app | std::ios::binary);
        out << text << "\r\n";
    };
    if (settings.DebugMsgFile) append("debugmsg.txt");
    if (settings.DebugMsgFileTS) {
        if (!messagerun) {
            const uint32_t now = uint32_t(std::time(nullptr));
            messagerun = now;
        }
        append("debugmsg" + std::to_string(messagerun) + ".txt");
    }
    if (settings.DebugMsgWindow) {
        if (frontend)
            frontend->debugmessage(text);
        else
            pendingmessages.push_back(text);
    }
}

// --- built-in checks -----------------------------------------------------------------------------

// Writes the machine really makes are seen here before they happen: the uninitialised-RAM
// tracking marks them, whatever else stops the machine.
void tdebuggercore::notewrite(uint16_t address, uint8_t value) {
    if (!gb.trackinginit) return;
    if (address >= 0xC000 && address < 0xFE00) {
        const uint32_t bank = (address & 0x1000) ? std::max<uint32_t>(gb.banks.wrambank, 1) : 0;
        const uint32_t bit = (bank * 0x1000 + (address & 0xFFF)) % (uint32_t(gb.wraminited.size()) * 8);
        gb.wraminited[bit / 8] |= uint8_t(1u << (bit & 7));
    } else if (address >= 0xFE00 && address < 0xFEA0) {
        gb.oaminited[address - 0xFE00] = 1;
    } else if (address >= 0xFF80 && address < 0xFFFF) {
        gb.hraminited[address - 0xFF80] = 1;
    } else if (address == 0xFF46 && value < 0xE0) {
        std::fill(gb.oaminited.begin(), gb.oaminited.end(), 1); // the DMA fills all of OAM
    }
}

bool tdebuggercore::uninitedread(uint16_t address) const {
    if (address >= 0xFE00 && address < 0xFEA0) return !gb.oaminited[address - 0xFE00];
    if (address >= 0xFF80 && address < 0xFFFF) return !gb.hraminited[address - 0xFF80];
    const uint32_t bank = (address & 0x1000) ? std::max<uint32_t>(gb.banks.wrambank, 1) : 0;
    const uint32_t bit = (bank * 0x1000 + (address & 0xFFF)) % (uint32_t(gb.wraminited.size()) * 8);
    return !(gb.wraminited[bit / 8] & (1u << (bit & 7)));
}

void tdebuggercore::addcheck(int32_t reason, uint16_t start, uint16_t end, bool read, bool write,
                             std::function<bool(uint16_t)> rc, std::function<bool(uint16_t, uint8_t)> wc) {
    taccessbreakpoint ab;
    ab.reason = reason;
    ab.startaddr = start, ab.endaddr = end;
    ab.onread = ab.onexecute = read;
    ab.onwrite = write;
    ab.internal = true;
    ab.readcheck = std::move(rc);
    ab.writecheck = std::move(wc);
    access_.push_front(std::move(ab));
}

void tdebuggercore::applyexceptionsettings() {
    access_.remove_if([](const taccessbreakpoint& ab) { return ab.internal; });
    breakpoints_.remove_if(
        [](const tbreakpoint& bp) { return bp.kind == kind_ldbb || bp.kind == kind_inc16oam; });
    // The checks are recreated at every stop: an OAM DMA window still open stays open (a stop in
    // the middle of a transfer must not let its bad accesses pass).
    const bool keepwindow =
        settings.DebugOAMDMABreak && dmawindowopen && clockdiff(dmawindowend, gb.clock()) > 0;
    dmawindowopen = false;
    const tdebugsettings& s = settings;
    const auto always = [](uint16_t) { return true; };
    const auto alwayswrite = [](uint16_t, uint8_t) { return true; };
    if (s.DebugEcho) addcheck(reason_echo, 0xE000, 0xFDFF, true, true, always, alwayswrite);
    auto* mbc = dynamic_cast<tcartmbcbase*>(gb.cart());
    if (s.DebugSramBreak && mbc && !dynamic_cast<tcartromram*>(mbc)) {
        const auto disabled = [mbc] { return !mbc->ramenabled; };
        addcheck(
            reason_sram, 0xA000, 0xBFFF, true, true, [disabled](uint16_t) { return disabled(); },
            [disabled](uint16_t, uint8_t) { return disabled(); });
    }
    if (s.DebugVRAMbreak) {
        addcheck(
            reason_vram, 0x8000, 0x9FFF, true, true, [this](uint16_t) { return gb.lcd.vramreadblocked != 0; },
            [this](uint16_t, uint8_t) { return gb.lcd.vidinacc != 0; });
        const auto palette = [this](uint16_t a) { return gb.lcd.palblocked && (a & 1); };
        addcheck(reason_vram, 0xFF69, 0xFF6B, true, true, palette,
                 [palette](uint16_t a, uint8_t) { return palette(a); });
        const auto oamclosed = [this] { return gb.lcd.oamblocked || gb.oamdmaowns(gb.clock()); };
        addcheck(
            reason_oam, 0xFE00, 0xFE9F, true, true, [oamclosed](uint16_t) { return oamclosed(); },
            [this, oamclosed](uint16_t, uint8_t) { return !insimulation && oamclosed(); });
    }
    if (s.DebugMBCaddr && gb.cart())
        addcheck(reason_mbc, 0x0000, 0x7FFF, false, true, nullptr,
                 [this](uint16_t a, uint8_t v) { return !gb.cart()->isstandardwrite(a, v); });
    if (s.DebugWRAMbreak && gb.trackinginit) {
        const auto uninited = [this](uint16_t a) { return uninitedread(a); };
        const auto never = [](uint16_t, uint8_t) { return false; };
        addcheck(reason_wram, 0xC000, 0xDFFF, true, true, uninited, never);
        addcheck(reason_hram, 0xFF80, 0xFFFE, true, true, uninited, never);
        addcheck(reason_oamuninit, 0xFE00, 0xFE9F, true, true, uninited, never);
    }
    if (!s.DebugWRAMbreak) gb.trackinginit = false;
    if (s.DebugDisableLCD && !gb.model.gbcmode)
        addcheck(reason_lcdoff, 0xFF40, 0xFF40, false, true, nullptr, [this](uint16_t, uint8_t v) {
            return !(v & 0x80) && (gb.lcd.LCDC & 0x80) && (gb.lcd.STAT & 3) != 1;
        });
    // The reset pulse that starts a packet: both lines go low from both high, which leaves the
    // SGB receiving with its reset-pulse flag set while P1 still shows both lines high.
    if (s.DebugSgbStartBreak && gb.model.sgbmode)
        addcheck(reason_sgbstart, 0xFF00, 0xFF00, false, true, nullptr, [this](uint16_t, uint8_t v) {
            return !gb.sgb->packetsignored() && (v & 0x30) == 0 && (gb.joypad.P1 & 0x30) == 0x30;
        });
    if (s.DebugOAMDMABreak) {
        addoamdmachecks();
        if (keepwindow) {
            dmawindowopen = true;
            access_.front().disabled = false;
        }
    }
    if (s.DebugSrcBrk) {
        tbreakpoint bp;
        bp.anypc = true;
        bp.kind = kind_ldbb;
        breakpoints_.push_front(bp);
    }
    if (s.DebugInc16OAMBreak && !gb.model.gbcmode) {
        tbreakpoint bp;
        bp.anypc = true;
        bp.kind = kind_inc16oam;
        bp.reason = reason_inc16oam;
        breakpoints_.push_front(bp);
    }
    rebuildaccessmaps();
}

// OAM DMA: while the transfer runs, only HRAM is on the CPU's bus. A write to 0xFF46 opens a window
// in which any access outside HRAM is an error, except from the usual wait routine in HRAM with
// interrupts off, which is safe by construction.
void tdebuggercore::addoamdmachecks() {
    addcheck(reason_oamdmastart, 0xFF46, 0xFF46, false, true, nullptr,
             [this](uint16_t, uint8_t v) { return oamdmastart(v); });
    addcheck(
        reason_oamdmabad, 0x0000, 0xFF7F, true, true, [this](uint16_t a) { return oamdmawindowhit(a); },
        [this](uint16_t a, uint8_t) { return oamdmawindowhit(a); });
    taccessbreakpoint& window = access_.front();
    window.onjump = true;
    window.disabled = true;
}

bool tdebuggercore::oamdmastart(uint8_t) {
    const uint16_t pc = currentaddress;
    const cpustate& c = gb.cpu;
    const auto at = [&](int i) { return gb.debugread(uint16_t(pc + i)); };
    const bool safe = !c.IME && !c.IMA && pc + 2 >= 0xFF82 && pc + 2 <= 0xFFF9 && at(0) == 0xE0 &&
                      at(1) == 0x46 && at(2) == 0x3E && at(3) > 39 && at(4) == 0x3D && at(5) == 0x20 &&
                      at(6) == 0xFD;
    if (safe) return false;
    auto window = std::find_if(access_.begin(), access_.end(),
                               [](const taccessbreakpoint& ab) { return ab.reason == reason_oamdmabad; });
    // Both checks are made together; were the window's one missing, raising from inside the shadow
    // CPU would unwind through the machine's frame: no window then.
    if (window == access_.end()) return false;
    dmawindowend = (gb.clock() + uint32_t(322 >> gb.speed.doublespeed)) & clockmask;
    dmawindowopen = true;
    window->disabled = false;
    // The maps change under the running walk only by new marks: the walk ends at this check.
    for (uint32_t block = 0; block <= (0xFF7F >> 4); ++block) readmap[block] = writemap[block] = 1;
    jumpwatch = anyaccess = true;
    return false;
}

bool tdebuggercore::oamdmawindowhit(uint16_t) {
    if (!dmawindowopen) return false;
    const int32_t left = clockdiff(dmawindowend, gb.clock());
    if (left <= 0) return false;
    // In the window's last unit an instruction without a timed access is done before it matters.
    const uint8_t op = gb.debugread(currentaddress);
    if (left <= 1 && op != 0xCB && accessoffset[op] == 0) return false;
    return true;
}

// --- DMA simulation for user access breakpoints ---------------------------------------------------

void tdebuggercore::updatedmasimulation() {
    // Closes an OAM DMA window that has passed.
    if (dmawindowopen && clockdiff(dmawindowend, gb.clock()) <= 0) {
        dmawindowopen = false;
        for (taccessbreakpoint& ab : access_)
            if (ab.internal && ab.reason == reason_oamdmabad) ab.disabled = true;
    }
    const bool user = std::any_of(access_.begin(), access_.end(),
                                  [](const taccessbreakpoint& ab) { return !ab.internal && !ab.disabled; });
    const bool present = std::any_of(access_.begin(), access_.end(), [](const taccessbreakpoint& ab) {
        return ab.reason == reason_oamdmasim;
    });
    if (user == present) return;
    if (!user) {
        access_.remove_if([](const taccessbreakpoint& ab) {
            return ab.internal && (ab.reason == reason_oamdmasim || ab.reason == reason_gdmasim);
        });
        return;
    }
    addcheck(reason_oamdmasim, 0xFF46, 0xFF46, false, true, nullptr, [this](uint16_t, uint8_t v) {
        if (v < 0xE0) simulatecopy(uint16_t(v << 8), 0xFE00, 160, true);
        return false;
    });
    addcheck(reason_gdmasim, 0xFF55, 0xFF55, false, true, nullptr, [this](uint16_t, uint8_t v) {
        if (!gb.model.gbcmode) return false;
        if (!(v & 0x80) || !(gb.dma.HDMA5 & 0x80)) {
            const uint16_t source = uint16_t(gb.debugread(0xFF51) << 8 | gb.debugread(0xFF52)) & 0xFFF0;
            const uint16_t dest = uint16_t(gb.debugread(0xFF53) << 8 | gb.debugread(0xFF54));
            simulatecopy(source, dest, (v & 0x7F) * 16 + 16, false);
        }
        return false;
    });
}

void tdebuggercore::simulatecopy(uint16_t source, uint16_t dest, int count, bool oam) {
    insimulation = true;
    for (int i = 0; i < count; ++i) {
        const uint16_t from = uint16_t(source + i);
        const uint8_t v = (!oam && from >= 0x8000 && from < 0xA000) ? gb.debugread(from) : readcheck(from);
        writecheck(oam ? uint16_t(dest + i) : uint16_t(0x8000 | ((dest + i) & 0x1FFF)), v);
    }
    insimulation = false;
}

void tdebuggercore::serialbyte(uint8_t sent, uint8_t received, bool internal) {
    if (seriallog) seriallog(sent, received, internal);
}

void tdebuggercore::interrupttaken(int bit) {
    // The dispatch pushes PC itself, not through an instruction the checks saw.
    notewrite(gb.cpu.SP, 0);
    notewrite(uint16_t(gb.cpu.SP + 1), 0);
    if (!trackcalls) return;
    settlecallstack();
    tcallframe f;
    f.kind = frame_interrupt;
    f.slot = gb.cpu.SP;
    f.returnaddress = uint16_t(gb.debugread(f.slot) | gb.debugread(uint16_t(f.slot + 1)) << 8);
    f.callsite = f.returnaddress;
    f.callbank = bankof(f.callsite);
    f.target = uint16_t(0x40 + 8 * bit);
    f.targetbank = 0;
    calls.push(f);
}

// --- call stack ----------------------------------------------------------------------------------

void tdebuggercore::trackcallstack(bool on) {
    if (on == trackcalls) return;
    trackcalls = on;
    calls.clear();
    callevent.pending = false;
    rebuildmaps();
}

bool tdebuggercore::notecallstack(uint16_t pc, uint8_t op) {
    const cpustate& c = gb.cpu;
    callevent.pending = false;
    if (returntaken(op, c.fz, c.fc)) {
        callevent.isreturn = true;
        callevent.sp = c.SP;
    } else if (auto f = framefor(pc, op, gb.debugread(uint16_t(pc + 1)), gb.debugread(uint16_t(pc + 2)), c.SP,
                                 c.fz, c.fc)) {
        f->callbank = bankof(pc);
        callevent.isreturn = false;
        callevent.frame = *f;
    } else {
        return false;
    }
    callevent.pending = true;
    callevent.clock = gb.clock();
    return true;
}

// A call or return the CPU runs without the machine asking about it (outside the blocks of
// breakpoints): it runs right after this, so the event applies now. At every call: kept short.
void tdebuggercore::flowinstruction() {
    if (!trackcalls) return;
    const cpustate& c = gb.cpu;
    const uint8_t op = uint8_t(c.lastopc);
    if (callevent.pending) settlecallstack();
    if (returntaken(op, c.fz, c.fc)) {
        calls.ret(c.SP);
        return;
    }
    const uint16_t pc = c.PC;
    const auto operand = [&](int i) {
        const uint16_t a = uint16_t(pc + i);
        const tpageentry& e = (*c.pages)[a >> 12];
        return e.ptr ? e.ptr[a & 0xFFF] : gb.debugread(a);
    };
    if (auto f = framefor(pc, op, operand(1), operand(2), c.SP, c.fz, c.fc)) {
        f->callbank = bankof(pc);
        f->targetbank = bankof(f->target);
        calls.push(*f);
    }
}

void tdebuggercore::applycallevent() {
    if (callevent.isreturn) {
        calls.ret(callevent.sp);
    } else {
        // The bank of the routine entered is known only once it is mapped; a call that switches
        // banks on its way is rare enough to take the bank now.
        callevent.frame.targetbank = bankof(callevent.frame.target);
        calls.push(callevent.frame);
    }
}

void tdebuggercore::settlecallstack() {
    // The instruction noted has run once the clock has moved on.
    if (!callevent.pending || callevent.clock == gb.clock()) return;
    callevent.pending = false;
    applycallevent();
}

const std::vector<tcallframe>& tdebuggercore::callstack() {
    if (trackcalls && replay.mode == treplay::off) {
        settlecallstack();
        calls.unwind(gb.cpu.SP);
    }
    return calls.frames();
}

std::string tdebuggercore::addresstext(int bank, uint16_t address, bool near) const {
    std::string t = hexdigits(address, 4);
    const std::string_view exact = symbols.symbolat(bank, address);
    if (!exact.empty()) {
        t += " (";
        t.append(exact);
        t += ")";
    } else if (near) {
        if (const std::string s = symbols.symbolnear(bank, address); !s.empty()) t += " (" + s + ")";
    }
    return t;
}

std::vector<std::string> tdebuggercore::backtrace() {
    std::vector<std::string> out;
    const auto& frames = callstack();
    out.push_back(std::string("#0 ") + addresstext(bankof(currentaddress), currentaddress, true));
    int n = 1;
    for (auto it = frames.rbegin(); it != frames.rend(); ++it, ++n) {
        const tcallframe& f = *it;
        std::string line(1, '#');
        line += std::to_string(n);
        line += ' ';
        line += addresstext(f.callbank, f.returnaddress, true);
        if (f.kind == frame_interrupt)
            line += hexdigits(f.target, 2, " (interrupt ");
        else
            line += (f.kind == frame_rst ? hexdigits(f.target, 2, " (rst ")
                                         : std::string(" (call to ") + addresstext(f.targetbank, f.target)) +
                    hexdigits(f.callsite, 4, " at ");
        out.push_back(line + ")");
    }
    return out;
}

std::string tdebuggercore::returnsite(uint16_t word) const {
    // A return address follows a CALL (3 bytes) or a RST (1 byte) in the bank mapped there now.
    const int bank = bankof(word);
    const auto at = [&](int back) { return view.read(bank, uint16_t(word - back)); };
    std::string via;
    if (const uint8_t op = at(3); op == 0xCD || (op & 0xE7) == 0xC4) {
        const uint16_t target = uint16_t(at(1) << 8 | at(2));
        via = std::string("call to ") + addresstext(bankof(target), target);
    } else if (isrst(at(1)) && at(1) != 0xFF) {
        // RST 38 is also the byte of empty ROM and uninitialised memory: after it, any word would
        // look like a return address.
        via = "rst " + hexdigits(at(1) & 0x38, 2);
    } else {
        return "";
    }
    return std::string("return to ") + addresstext(bank, word, true) + " after " + via;
}

// --- trace log -----------------------------------------------------------------------------------

bool tdebuggercore::starttrace(const std::filesystem::path& file, const ttraceoptions& options,
                               std::string& error) {
    if (!tracelog.open(file, error)) return false;
    traceoptions = options;
    tracearmed = options.fromaddress >= 0;
    rebuildmaps();
    // Started at a stop: the instruction the machine stands before was checked already, and it is
    // the first one to run.
    if (stopped_) traceinstruction(currentaddress, gb.cpu.clkopc != 0);
    return true;
}

bool tdebuggercore::stoptrace() {
    const bool ok = tracelog.close();
    tracearmed = false;
    rebuildmaps();
    return ok;
}

void tdebuggercore::traceinstruction(uint16_t pc, bool mid) {
    if (tracearmed) {
        if (pc != uint16_t(traceoptions.fromaddress) ||
            (traceoptions.frombank >= 0 && bankof(pc) != traceoptions.frombank))
            return;
        tracearmed = false;
        rebuildmaps();
    }
    if (pc < traceoptions.low || pc > traceoptions.high) return;
    const cpustate& c = gb.cpu;
    // A halted CPU is asked at every step: its HALT was logged when it ran.
    if (c.HALT) return;
    ttraceentry e;
    e.bank = bankof(pc);
    e.pc = pc;
    for (int i = 0; i < 3; ++i) e.bytes[i] = gb.debugread(uint16_t(pc + i));
    e.A = c.A, e.B = c.B, e.C = c.C, e.D = c.D, e.E = c.E;
    e.H = uint8_t(c.HL >> 8), e.L = uint8_t(c.HL);
    e.F = uint8_t(c.fz << 7 | c.fn << 6 | c.fh << 5 | c.fc << 4);
    e.SP = c.SP;
    e.LY = gb.lcd.LY;
    // An instruction with a timed access is asked just before it, its first M-cycles already run:
    // the registers are still those of its start (but PC), the clock is taken back.
    const uint32_t done = mid ? c.clkopc << (1 - gb.speed.doublespeed) : 0;
    e.clock = (gb.clock() - done) & clockmask;
    tracelog.write(e, symbols.loaded() ? &symbols : nullptr);
}

// --- stopping and the commands -------------------------------------------------------------------

void tdebuggercore::stopmachine(const std::string& text, int32_t reason) {
    if (stopped_) return;
    deletetemporary();
    if (linestepgoes(reason)) return;
    stopped_ = true;
    applyexceptionsettings();
    if (reason != reason_tracing) animating_ = false;
    if (animating_) {
        if (frontend) frontend->animating(*this);
        stopped_ = false;
        breaknext(reason_tracing);
        return;
    }
    tracelog.flush(); // the log is complete up to the stop
    tstopinfo info;
    info.reason = reason;
    info.text = text;
    info.address = currentaddress;
    info.bank = bankof(currentaddress);
    info.symbol = symbols.symbolnear(info.bank, currentaddress);
    info.midinstruction = gb.cpu.clkopc != 0;
    if (hitaddress >= 0 && reason != reason_tracing && reason != reason_breakpoint) {
        info.accessaddress = hitaddress;
        info.accessbank = bankof(uint16_t(hitaddress));
    }

    if (stophook) stophook(true);
    if (historyhook) historyhook(true);
    if (frontend) frontend->stopped(*this, info);
    stopped_ = false;
    if (historyhook) historyhook(false);
    if (stophook) stophook(false);
    rebuildmaps();
}

void tdebuggercore::breaknext(int32_t reason) {
    tbreakpoint bp;
    bp.anypc = true;
    bp.temporary = true;
    bp.reason = reason;
    addbreakpoint(bp);
}

void tdebuggercore::schedulestateload(const std::string& file, int flag) {
    scheduled.pending = true;
    scheduled.file = file;
    scheduled.flag = flag;
    breaknext(reason_nocaption);
    gb.leaveframe();
    animating_ = false;
    resume();
}

void tdebuggercore::doscheduledloadstate() {
    if (stopped_) throw std::logic_error("doscheduledloadstate in debugger");
    if (!scheduled.pending) throw std::logic_error("doscheduledloadstate but no scheduled state");
    scheduled.pending = false;
    const std::string file = std::move(scheduled.file);
    if (stateloader) stateloader(file, scheduled.flag);
    // The stop before the loaded machine's next instruction (left by the schedule) is still armed.
    machinereplaced();
}

void tdebuggercore::run() {
    animating_ = false;
    resume();
}

void tdebuggercore::trace() {
    breaknext(reason_tracing);
    resume();
}

void tdebuggercore::nextline() {
    const uint16_t pc = currentaddress;
    const uint8_t op = gb.debugread(pc);
    tbreakpoint bp;
    bp.temporary = true;
    bp.reason = reason_tracing;
    if (iscall(op) || isrst(op))
        bp.address = uint16_t(pc + (isrst(op) ? 1 : 3));
    else
        bp.anypc = true;
    addbreakpoint(bp);
    resume();
}

void tdebuggercore::runtocursor(int bank, uint16_t address) {
    tbreakpoint bp;
    bp.temporary = true;
    bp.reason = reason_tracing;
    bp.bank = bank;
    bp.address = address;
    addbreakpoint(bp);
    resume();
}

void tdebuggercore::stepout() {
    breakpoints_.remove_if([](const tbreakpoint& bp) { return bp.kind == kind_stepout; });
    tbreakpoint bp;
    bp.anypc = true;
    bp.kind = kind_stepout;
    breakpoints_.push_back(bp);
    // The instruction the machine stopped on was checked before the stop: a CALL or RET there is
    // taken into account now, or stepping out from a CALL would stop after the called routine.
    auto it = std::prev(breakpoints_.end());
    stepouttest(it);
    resume();
}

void tdebuggercore::stepline(tlinestep mode) {
    linestep = {};
    const uint16_t pc = currentaddress;
    const auto pos = debuginfo.lineat(bankof(pc), pc);
    if (mode == linestep_out) {
        linestep.active = true, linestep.mode = mode;
        if (!trackcalls) trackcallstack(true);
        stepout();
        return;
    }
    if (!pos || pos->assembly) {
        if (mode == linestep_over)
            nextline();
        else
            trace();
        return;
    }
    if (!trackcalls) trackcallstack(true);
    linestep.active = true;
    linestep.mode = mode;
    linestep.depth = callstack().size();
    linestep.file = pos->file;
    linestep.line = pos->line;
    if (mode == linestep_over)
        nextline();
    else
        trace();
}

// Whether a step by line that stopped here goes on (and resumes the machine for it): steps run
// instruction by instruction until they reach the start of another line.
bool tdebuggercore::linestepgoes(int32_t reason) {
    if (!linestep.active) return false;
    if ((reason != reason_tracing && reason != reason_stepout) || linestep.mode == linestep_out ||
        ++linestep.steps > 5'000'000) { // a breakpoint on the way wins; a line that never ends stops
        linestep.active = false;
        return false;
    }
    const size_t depth = callstack().size();
    const uint16_t at = currentaddress;
    const int bank = bankof(at);
    const auto pos = debuginfo.lineat(bank, at);
    const bool start = pos && !pos->assembly && debuginfo.linestart(bank, at);
    const auto stop = [this] { return linestep.active = false, false; };
    if (depth > linestep.depth) {
        // Into a call (a step in stops at a C function's first line) or an interrupt.
        if (linestep.mode == linestep_in && start && debuginfo.functionat(bank, at)) return stop();
        stepout();
        return true;
    }
    if (depth < linestep.depth) {
        // Returned: the caller's line, wherever in it the return lands.
        if (pos && !pos->assembly) return stop();
        linestep.depth = depth;
    }
    if (start) {
        // Another line, or this line again from its first instruction (the next turn of a loop).
        const auto addresses = debuginfo.addressesof(pos->file, pos->line);
        const bool again = !addresses.empty() && addresses.front().address == at;
        if (pos->line != linestep.line || pos->file != linestep.file || again) return stop();
    }
    if (linestep.mode == linestep_over)
        nextline();
    else
        trace();
    return true;
}

void tdebuggercore::animate() {
    animating_ = true;
    trace();
}

bool tdebuggercore::patchsourcebreak(int bank, uint16_t address) {
    if (bank < 0) bank = bankof(address);
    if (address < 0x8000) {
        auto* cart = dynamic_cast<tcartmbcbase*>(gb.cart());
        if (!cart || gb.banks.bootromsize) return false;
        if (bank < 0) bank = address < 0x4000 ? 0 : int(cart->rombank);
        const uint64_t offset = uint64_t(bank) * 0x4000 + (address & 0x3FFF);
        if (offset >= cart->romsize || offset >= cart->romimagesize()) return false;
        cart->rom()[offset] = 0x00;
        return true;
    }
    if (address >= 0xC000 && address < 0xFE00) {
        const uint32_t wrambanks = gb.model.gbchw ? 8 : 2;
        if ((address & 0x1000) && (bank < 1 || uint32_t(bank) >= wrambanks)) bank = 1;
        gb.wram()[(address & 0x1000 ? uint32_t(bank) * 0x1000 : 0) + (address & 0xFFF)] = 0x00;
        return true;
    }
    return false; // video, cartridge RAM and I/O hold no code worth patching
}

bool tdebuggercore::togglebreakpoint(int bank, uint16_t address) {
    // A source breakpoint the program carries (ld b,b) is switched off where it is, as a nop.
    if (settings.DebugSrcBrk && debugread(bank, address, true) == 0x40 && patchsourcebreak(bank, address))
        return false;
    const auto before = breakpoints_.size();
    // The user's breakpoint there goes, conditional or not: F2 on its line takes it away.
    breakpoints_.remove_if([&](const tbreakpoint& bp) {
        return !bp.temporary && !bp.anypc && (bp.kind == kind_plain || bp.kind == kind_conditional) &&
               bp.address == address && bp.bank == bank;
    });
    if (breakpoints_.size() != before) {
        rebuildmaps();
        return false;
    }
    tbreakpoint bp;
    bp.bank = bank;
    bp.address = address;
    addbreakpoint(bp);
    return true;
}

void tdebuggercore::startprofiler(bool breakmode) {
    deletekind(kind_profiler);
    const auto* mbc = dynamic_cast<const tcartmbcbase*>(gb.cart());
    profiler.size(mbc ? mbc->romsize : 0, mbc ? mbc->ramsize : 0, gb.model.gbchw ? 0x8000 : 0x2000);
    profiler.breakmode = breakmode;
    tbreakpoint bp;
    bp.anypc = true;
    bp.kind = kind_profiler;
    bp.reason = reason_profiler;
    addbreakpoint(bp);
}

} // namespace yub
