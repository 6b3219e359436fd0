// The machine's save-state chunks: the registers under their own names, then each device record
// whole under a chunk of its own ("gb_timer", "gb_lcd", ...), so that a state taken anywhere, in the
// middle of an instruction or of an OAM DMA, goes on exactly as the machine would have. A state that
// carries only the register chunks (an older writer, a converted legacy file) is rebuilt by resync.
#include "chunks/chunks.h"
#include "core/gb.h"
#include "sound/gbsound.h"
#include <cstring>
#include <string>

namespace yub {

// The write log's entries inside the "gb_lcd" record.
inline size_t fieldsize(const tlinewrite&) { return 16; }
// Four 32-bit values go out, which must add up to the 16 bytes fieldsize reports. The stamp may be
// negative (checkloaded accepts -256 to 256), and the cast keeps its bit pattern.
inline void fieldput(uint8_t*& p, const tlinewrite& w) {
    for (uint32_t v : {w.address, w.oldvalue, uint32_t(w.stamp), w.newvalue}) fieldio::fieldput(p, v);
}
// Reads in the order fieldput writes: address, old value, stamp, new value. A change to one needs
// the same change in the other and in fieldsize.
inline void fieldget(const uint8_t*& p, tlinewrite& w) {
    fieldio::fieldget(p, w.address), fieldio::fieldget(p, w.oldvalue);
    fieldio::fieldget(p, w.stamp), fieldio::fieldget(p, w.newvalue);
}

namespace {

// The device records, in the order they are written. The exact resumption needs every one.
enum : uint32_t {
    // Each bit is set in loadseen_ when loadstatechunk has read that record, and finishload
    // compares the result with rec_all to choose between exact resumption and a rebuild.
    rec_cpu = 1 << 0,
    rec_model = 1 << 1,
    rec_speed = 1 << 2,
    rec_banks = 1 << 3,
    rec_irq = 1 << 4,
    rec_timer = 1 << 5,
    rec_serial = 1 << 6,
    rec_joypad = 1 << 7,
    rec_dma = 1 << 8,
    rec_lcd = 1 << 9,
    rec_sched = 1 << 10,
    rec_misc = 1 << 11,
    // Bits 0 to 11, so 0xFFF. A record given a new bit must also widen this mask, and then states
    // without that record take the rebuild path in finishload.
    rec_all = (1 << 12) - 1,
};

// checkloaded calls this after the chunks have been stored in the machine's fields, so a throw
// leaves the loaded values in place, not the earlier ones.
[[noreturn]] void outofrange(const char* what) {
    throw tstateerror(std::string("bad value in state: ") + what);
}

} // namespace

// The fields of each record that are not in the register chunks, one list for writing and reading.
template <class F> void tgb::staterecords(F&& record) {
    // The callback gets the chunk name, the record's bit and the fields themselves:
    // savestatechunks passes them to writefields, loadstatechunk to readfields. The order and
    // types of the fields are therefore the stored format, and changing either changes how
    // existing states are read. A new field belongs in a new record with bit 0, as at the end of
    // this function.
    auto& c = cpu;
    record("gb_cpu", rec_cpu, c.budget, c.stopcpu, c.waitloop_armed, c.waitloop_jump, c.waitloop_period,
           c.waitloop_seen, c.cbop, c.opcodepc, c.inhaltcheck, c.haltbugswitch, c.resumecycle, c.accessextra);
    record("gb_model", rec_model, model.gbcboot);
    record("gb_speed", rec_speed, speed.doublespeed, speed.key1prepare, speed.speedpending);
    // Just the bank number is stored; the pointers into the memory block are worked out again in
    // finishload.
    record("gb_banks", rec_banks, banks.wrambank, banks.gbcbootrunning);
    auto& i = irq;
    record("gb_irq", rec_irq, i.ilines, i.statholdmask, i.statholdtime, i.irqextra, i.haltwake);
    auto& t = timer;
    record("gb_timer", rec_timer, t.divbase, t.divcountdown, t.divinterval, t.divsteplen, t.divvalid,
           t.savedinterval, t.savedcountdown, t.serialmask, t.divresetpending, t.saveddivcountdown,
           t.divoffset, t.prevdivider, t.inticks, t.timashift, t.timaoverflow, t.timercountdown,
           t.timawritetime, t.lastoverflow, t.timerdirty, t.reloadstate);
    record("gb_serial", rec_serial, serial.serialout, serial.serialbits, serial.serialhalf, serial.RP);
    auto& j = joypad;
    record("gb_joypad", rec_joypad, j.keystate, j.settletime, j.bounceswitch, j.lyfirstifread, j.bounce.pad,
           j.bounce.button, j.bounce.state, j.bounce.time, j.bounce.count, j.moviepads, j.inputpoll);
    auto& d = dma;
    record("gb_dma", rec_dma, d.oamdmaend, d.oamdmafrom, d.oambefore, d.dmapending, d.hdmasrc, d.hdmadst);
    auto& l = lcd;
    // Some of these fields also have a register chunk, such as vidtime and spriteduration. Both
    // kinds of chunk load into the same field, so the one applied last stands, and savestatechunks
    // writes the records last.
    record("gb_lcd", rec_lcd, l.lcdstate, l.vidtime, l.STATwritten, l.statwriting, l.vramreadblocked,
           l.oamblocked, l.palblocked, l.vrampageshandled, l.spriteduration, l.spritedurdirty,
           l.spriteduration_cache, l.spriteheight, l.lcdoffphase, l.stampoffset, l.linewritelog,
           l.linewritecount, l.stamppending, l.drawnextframe);
    auto& s = sched;
    record("gb_sched", rec_sched, s.eventpending, s.dispatchmask, s.framedone, s.framestart, s.haltedunits,
           s.stalledunits, s.budgetgiven, s.changecount, s.frameresult);
    // palram is repeated here because the CPAL chunk is written only in gbcmode.
    record("gb_misc", rec_misc, palram, tbytes{feaarea(), 24}, rngstate, haltbugarmed, lyfirst_set);
    // Later additions, in records of their own: a state of an older writer lacks them and loads with
    // the defaults beginload sets.
    record("gb_serialstart", 0, serial.starttime);
    // Bit 0 adds nothing to loadseen_, so a state without this record can still count as complete.
    record("gb_spareregs", 0, spareregs);
}

// Brings the fields derived from running state up to date before savestatechunks reads them; TIMA,
// DIV, lcdpos, lcdint and vidstatus are written right after from what is settled here.
void tgb::prepsave() {
    lcd.vidstatus = lcd.lcdstate == lcd_transferrest;
    lcd.lcdpos = frameposition();
    lcd.lcdint = lcdinterruptfor(lcd.lcdstate);
    latchtima();
    // DIV is the low 8 bits of the divider clock after a shift of 7, or of 6 at double speed. A
    // clock of 0x1234 gives 0x24 at normal speed and 0x48 at double speed. One step is 128 or 64
    // units, which with the unitspercycle of finishload is 64 cycles in both cases.
    timer.DIV = uint8_t(divclock() >> (7 - speed.doublespeed));
}

void tgb::savestatechunks(tchunkwriter& w) {
    prepsave();
    // Gathers the separately kept flags before AF is written below; without it the chunk could
    // carry an outdated F. finishload does the reverse with unpackflags.
    packflags(cpu);
    auto boolean = [&](const char* name, bool v) { w.writeint(name, v, 1); };
    // The helpers cut a value to the width of its chunk, so a wider field loses its upper bits:
    // hdmasrc 0x1234 passed to byte is stored as 0x34.
    auto byte = [&](const char* name, uint32_t v) { w.writeint(name, uint8_t(v), 1); };
    auto word = [&](const char* name, uint32_t v) { w.writeint(name, uint16_t(v), 2); };
    auto longint = [&](const char* name, int64_t v) { w.writeint(name, int32_t(v), 4); };
    // Comes first because the loader relies on it: gbcmode decides the sizes expected for WRAM,
    // VRAM and the boot ROM, and whether the colour chunks are accepted.
    boolean("gbcmode", model.gbcmode);
    boolean("gbchw", model.gbchw);
    boolean("sgbmode", model.sgbmode);
    word("AF", cpu.AF());
    word("BC", cpu.BC());
    word("DE", cpu.DE());
    word("HL", cpu.HL);
    // Stores the address of the instruction instead of the raw cpu.PC; finishload turns it back
    // with pcfrominstructionaddress.
    word("PC", instructionaddress(cpu));
    word("SP", cpu.SP);
    boolean("IME", cpu.IME);
    boolean("IMA", cpu.IMA);
    boolean("HALT", cpu.HALT);
    boolean("STOP", speed.STOP);
    byte("lastopc", cpu.lastopc);
    byte("clkopc", cpu.clkopc);
    byte("memtimereg", cpu.memtimereg);
    byte("RJOY", joypad.P1);
    byte("SB", serial.SB);
    byte("SC", serial.SC);
    byte("DIV", timer.DIV);
    byte("TIMA", timer.TIMA);
    byte("TMA", timer.TMA);
    byte("TAC", timer.TAC);
    byte("IF", irq.IF);
    byte("IE", irq.IE);
    byte("LCDC", lcd.LCDC);
    byte("STAT", lcd.STAT);
    byte("SCY", lcd.SCY);
    byte("SCX", lcd.SCX);
    byte("LY", lcd.LY);
    byte("LYC", lcd.LYC);
    byte("WINY", lcd.WY);
    byte("WINX", lcd.WX);
    byte("DMA", dma.DMA);
    longint("oamdmaleft", dma.oamdmaleft);
    // The loader puts this value into timer.divbase. In a state with device records, gb_timer
    // follows with divbase itself and replaces it.
    longint("divider", divclock());
    longint("vidtime", lcd.vidtime + sched.steptime);
    longint("ilines", irq.ilines);
    longint("vidstatus", lcd.vidstatus);
    longint("lcdpos", lcd.lcdpos);
    byte("lcdint", lcd.lcdint);
    boolean("delayedlcdint", lcd.delayedlcdint);
    boolean("vidinacc", lcd.vidinacc);
    // Holds the low 8 bits; the whole field is in the gb_lcd record.
    byte("spriteduration", uint32_t(lcd.spriteduration));
    boolean("cpuquirk", cpu.cpuquirk);
    w.writechunk("OAM", oam(), 160);
    w.writechunk("HRAM", hram(), 127);
    byte("BGP", lcd.BGP);
    const uint8_t obp[2] = {lcd.OBP0, lcd.OBP1};
    w.writechunk("OBP", obp, 2);
    if (model.gbcmode) {
        // Current speed in bit 7, prepare flag in bit 0: both set gives 0x81. loadcolourchunk
        // takes the same two bits apart.
        byte("KEY1", uint32_t(speed.doublespeed << 7 | speed.key1prepare));
        byte("VBK", banks.VBK);
        byte("HDMA1", dma.hdmasrc >> 8);
        byte("HDMA2", dma.hdmasrc);
        byte("HDMA3", dma.hdmadst >> 8);
        byte("HDMA4", dma.hdmadst);
        byte("HDMA5", dma.HDMA5);
        byte("IR", serial.RP);
        byte("BCPS", lcd.BCPS);
        byte("OCPS", lcd.OCPS);
        byte("SVBK", banks.SVBK);
        w.writechunk("CPAL", palram.data(), 128);
    }
    // In gbcmode this is 8 banks of 0x1000 bytes, otherwise 2; VRAM below is 2 banks of 0x2000 or
    // one. The loader computes the same sizes from gbcmode.
    w.writechunk("WRAM", wram(), model.gbcmode ? 32768 : 8192);
    w.writechunk("VRAM", vram(), model.gbcmode ? 16384 : 8192);
    if (banks.bootromsize) w.writechunk("bootrom", bootrom.data(), banks.bootromsize);
    if (trackinginit) {
        // The loader turns tracking on at this chunk and ignores hraminited while tracking is off,
        // so this one must go first.
        w.writechunk("wraminited", wraminited.data(), 4096);
        w.writechunk("hraminited", hraminited.data(), 127);
    }
    // The bit is of no use when writing, so every record is written, including those with bit 0.
    staterecords([&](const char* name, uint32_t, auto&&... fields) { writefields(w, name, fields...); });
}

// The defaults a state is applied over: what a state of an older writer does not mention.
void tgb::beginload() {
    // Copied before a chunk can change the model, so that finishload can tell whether the renderer
    // has to be set up again. The sequence is beginload, loadstatechunk for each chunk, then
    // finishload.
    modelbeforeload_ = model;
    loadseen_ = 0;
    // Means that no PC chunk has come. A stored PC is 0 to 0xFFFF, so -1 cannot be mistaken for
    // one.
    loadedpc_ = -1;
    serial.starttime = 0;
    spareregs = {};
    banks.bootromsize = 0;
    speed.doublespeed = 0, speed.key1prepare = 0, speed.speedpending = 0, speed.STOP = 0;
    // SVBK 0 selects bank 1, hence wrambank 1 and not 0.
    banks.VBK = 0, banks.SVBK = 0, banks.wrambank = 1;
    dma.hdmasrc = dma.hdmadst = 0;
    dma.HDMA5 = 0xFF;
    dma.oamdmaleft = 0, dma.dmapending = 0;
    lcd.lcdstate = lcd_underived;
    lcd.lcdpos = -1;
    // Stays off unless a wraminited chunk arrives while settings.DebugWRAMbreak is set.
    trackinginit = false;
    haltbugarmed = false;
}

namespace {
// A register chunk and the field it goes to.
template <class T> struct tfield {
    const char* name;
    T* field;
};
// Takes the chunk into the field of that name, read as the given type; false when none has its name.
template <class T, size_t N, class R>
bool takefield(const tloadstate& c, const tfield<T> (&table)[N], R read) {
    // The first matching name wins, and read runs only after a match, so a chunk that is not in
    // this table is left unread for the next one. The comma expression stores the value and then
    // returns true.
    for (const auto& f : table)
        if (c.is(f.name)) return *f.field = T(read()), true;
    return false;
}
} // namespace

// Returns true for a chunk it recognises, even one whose contents it ignores, and false for an
// unknown name. The tables are split by the type of the destination field, since each holds
// pointers to one type.
bool tgb::loadstatechunk(const tloadstate& c) {
    const tfield<uint8_t> bools[] = {{"IME", &cpu.IME},           {"IMA", &cpu.IMA},
                                     {"HALT", &cpu.HALT},         {"STOP", &speed.STOP},
                                     {"gbchw", &model.gbchw},     {"sgbmode", &model.sgbmode},
                                     {"cpuquirk", &cpu.cpuquirk}, {"delayedlcdint", &lcd.delayedlcdint}};
    const tfield<uint8_t> bytes[] = {{"memtimereg", &cpu.memtimereg},
                                     {"RJOY", &joypad.P1},
                                     {"SB", &serial.SB},
                                     {"SC", &serial.SC},
                                     {"DIV", &timer.DIV},
                                     {"TIMA", &timer.TIMA},
                                     {"TMA", &timer.TMA},
                                     {"TAC", &timer.TAC},
                                     {"IF", &irq.IF},
                                     {"IE", &irq.IE},
                                     {"SCY", &lcd.SCY},
                                     {"SCX", &lcd.SCX},
                                     {"LY", &lcd.LY},
                                     {"WINY", &lcd.WY},
                                     {"WINX", &lcd.WX},
                                     {"DMA", &dma.DMA},
                                     {"lcdint", &lcd.lcdint},
                                     {"BGP", &lcd.BGP}};
    // One byte in the state but 32 bits in the machine; the upper bits become zero.
    const tfield<uint32_t> widebytes[] = {{"lastopc", &cpu.lastopc},
                                          {"clkopc", &cpu.clkopc},
                                          {"LCDC", &lcd.LCDC},
                                          {"STAT", &lcd.STAT},
                                          {"LYC", &lcd.LYC}};
    const tfield<int32_t> longs[] = {{"oamdmaleft", &dma.oamdmaleft},
                                     {"vidtime", &lcd.vidtime},
                                     {"vidstatus", &lcd.vidstatus},
                                     {"lcdpos", &lcd.lcdpos}};
    auto boolean = [&] { return c.readbool(); };
    auto byte = [&] { return c.readbyte(); };
    if (takefield(c, bools, boolean) || takefield(c, bytes, byte) || takefield(c, widebytes, byte) ||
        takefield(c, longs, [&] { return c.readlongint(); }))
        return true;
    // High byte first: AF 0x01B0 gives A 0x01 and F 0xB0. The separate flags are set from F later,
    // in finishload.
    auto pair = [&](uint8_t& hi, uint8_t& lo) {
        const uint16_t v = c.readword();
        hi = uint8_t(v >> 8), lo = uint8_t(v);
        return true;
    };
    if (c.is("gbcmode")) {
        model.gbcmode = c.readbool();
        // Colour mode implies colour hardware even if the state has no gbchw chunk.
        // savestatechunks writes gbchw after gbcmode, so a stored value is applied over this one.
        if (model.gbcmode) model.gbchw = 1;
    } else if (c.is("AF")) {
        pair(cpu.A, cpu.F);
    } else if (c.is("BC")) {
        pair(cpu.B, cpu.C);
    } else if (c.is("DE")) {
        pair(cpu.D, cpu.E);
    } else if (c.is("HL")) {
        cpu.HL = c.readword();
    } else if (c.is("PC")) {
        // Kept aside until finishload, because the conversion to cpu.PC takes the cpu state, which
        // may still be incomplete here.
        loadedpc_ = c.readword();
    } else if (c.is("SP")) {
        cpu.SP = c.readword();
    } else if (c.is("divider")) {
        timer.divbase = uint32_t(c.readlongint()) & clockmask;
    } else if (c.is("ilines")) {
        irq.ilines = uint8_t(c.readlongint());
    } else if (c.is("vidinacc")) {
        // written for older readers; the blocking follows from the LCD state
    } else if (c.is("spriteduration")) {
        lcd.spriteduration = c.readbyte();
    } else if (c.is("OAM")) {
        std::memcpy(oam(), c.readblob(160), 160);
    } else if (c.is("HRAM")) {
        std::memcpy(hram(), c.readblob(127), 127);
    } else if (c.is("OBP")) {
        const uint8_t* p = c.readblob(2);
        lcd.OBP0 = p[0], lcd.OBP1 = p[1];
    } else if (c.is("WRAM")) {
        // Depends on gbcmode having been read already; otherwise the size is that of the previous
        // model.
        const int n = model.gbcmode ? 32768 : 8192;
        std::memcpy(wram(), c.readblob(n), size_t(n));
    } else if (c.is("VRAM")) {
        const int n = model.gbcmode ? 16384 : 8192;
        std::memcpy(vram(), c.readblob(n), size_t(n));
    } else if (c.is("bootrom")) {
        const uint32_t n = model.gbcmode ? 2048 : 256;
        // A boot ROM of another size is dropped without failing the load, and bootromsize 0 then
        // stands for having none.
        if (c.size == n) {
            bootrom.assign(c.data, c.data + n);
            banks.bootromsize = n;
        } else {
            banks.bootromsize = 0;
        }
    } else if (c.is("wraminited")) {
        if (settings.DebugWRAMbreak) {
            std::memcpy(wraminited.data(), c.readblob(4096), 4096);
            trackinginit = true;
        }
    } else if (c.is("hraminited")) {
        if (trackinginit) std::memcpy(hraminited.data(), c.readblob(127), 127);
    } else if (model.gbcmode && loadcolourchunk(c)) {
    } else {
        // Tries the name against every record; known keeps the remaining ones from being compared
        // after a match. Colour chunks in a state without gbcmode also end up here, match nothing
        // and return false.
        bool known = false;
        staterecords([&](const char* name, uint32_t bit, auto&&... fields) {
            if (known || !c.is(name)) return;
            readfields(c, fields...);
            loadseen_ |= bit;
            known = true;
        });
        return known;
    }
    return true;
}

bool tgb::loadcolourchunk(const tloadstate& c) {
    if (c.is("KEY1")) {
        const uint8_t v = c.readbyte();
        speed.doublespeed = v >> 7, speed.key1prepare = v & 1;
    } else if (c.is("VBK")) {
        banks.VBK = c.readbyte() & 1;
    } else if (c.is("HDMA1")) {
        // The two halves of an address come in separate chunks, so each replaces its own byte and
        // keeps the other. Starting from the 0 of beginload, 0x12 and then 0x34 give 0x1200 and
        // then 0x1234.
        dma.hdmasrc = uint16_t((dma.hdmasrc & 0x00FF) | c.readbyte() << 8);
    } else if (c.is("HDMA2")) {
        dma.hdmasrc = uint16_t((dma.hdmasrc & 0xFF00) | c.readbyte());
    } else if (c.is("HDMA3")) {
        dma.hdmadst = uint16_t((dma.hdmadst & 0x00FF) | c.readbyte() << 8);
    } else if (c.is("HDMA4")) {
        dma.hdmadst = uint16_t((dma.hdmadst & 0xFF00) | c.readbyte());
    } else if (c.is("HDMA5")) {
        dma.HDMA5 = c.readbyte();
    } else if (c.is("IR")) {
        serial.RP = c.readbyte();
    } else if (c.is("BCPS")) {
        lcd.BCPS = c.readbyte();
    } else if (c.is("OCPS")) {
        lcd.OCPS = c.readbyte();
    } else if (c.is("SVBK")) {
        banks.SVBK = c.readbyte() & 7;
        // Bank 0 cannot be selected through SVBK: both 0 and 1 give bank 1, and 2 to 7 give
        // themselves.
        banks.wrambank = banks.SVBK ? banks.SVBK : 1;
    } else if (c.is("CPAL")) {
        std::memcpy(palram.data(), c.readblob(128), 128);
    } else {
        return false;
    }
    return true;
}

// A visible line's steps index the per-line tables by LY and count it up to 144, where VBlank
// begins: LY must lie in the lines of the step.
void tgb::checklcdline() const {
    const auto [lo, hi] = lcdlinesof(lcd.lcdstate);
    if (lcd.LY < lo || lcd.LY > hi) outofrange("LY");
}

// Values that index arrays, bound loops or count cycles: a hostile file must not take them outside
// what the machine itself can produce.
void tgb::checkloaded() {
    auto within = [](int64_t v, int64_t lo, int64_t hi, const char* what) {
        if (v < lo || v > hi) outofrange(what);
    };
    within(cpu.clkopc, 0, 3, "clkopc");
    within(cpu.lastopc, 0, 255, "lastopc");
    within(cpu.cbop, 0, 255, "cbop");
    within(cpu.resumecycle, 0, 3, "resumecycle");
    within(cpu.budget, -64, 0x10000, "budget");
    within(banks.wrambank, model.gbcmode ? 1 : 1, model.gbcmode ? 7 : 1, "wrambank");
    within(banks.VBK, 0, model.gbcmode ? 1 : 0, "VBK");
    within(lcd.lcdstate, 0, lcd_line153gap, "lcdstate");
    within(lcd.LY, 0, 153, "LY");
    checklcdline();
    within(lcd.linewritecount, 0, 24, "linewritecount");
    for (const auto& w : lcd.linewritelog) within(w.stamp, -256, 256, "line write stamp");
    within(lcd.vidtime, -unitsperline, unitsperframe, "vidtime");
    within(lcd.spriteduration, 0, unitsperline, "spriteduration");
    for (int32_t d : lcd.spriteduration_cache)
        within(d & ~(3 << spritedur_dotshift), 0, unitsperline, "spriteduration");
    if (lcd.spriteheight != 8 && lcd.spriteheight != 16) outofrange("spriteheight");
    within(lcd.lcdoffphase, 0, 2, "lcdoffphase");
    within(lcd.stampoffset, -unitsperline, unitsperline, "stampoffset");
    within(dma.oamdmaleft, 0, 161 * 2, "oamdmaleft");
    within(serial.serialbits, 0, 8, "serialbits");
    within(serial.serialhalf, 0, 1, "serialhalf");
    within(joypad.bounce.pad, -1, 3, "bounce");
    within(joypad.bounce.button, 0, 7, "bounce");
    within(joypad.settletime, -1, 64, "settletime");
    within(joypad.lyfirstifread, -1, 153, "lyfirstifread");
    within(timer.reloadstate, 0, 2, "reloadstate");
    within(timer.timashift, 1, 9, "timashift");
    for (uint32_t interval : {timer.divinterval, timer.savedinterval}) {
        const bool ok =
            interval == 0 || interval == 0x7FFFFFFF || (interval <= 0x1000 && !(interval & (interval - 1)));
        if (!ok) outofrange("divider step");
    }
    if (timer.divsteplen == 0 || (timer.divsteplen != 0x7FFFFFFF && timer.divsteplen > 0x1000))
        outofrange("divider step");
    within(timer.divcountdown, -0x1000, 0x7FFFFFFF, "divcountdown");
    within(timer.savedcountdown, -0x1000, 0x7FFFFFFF, "divcountdown");
    within(timer.saveddivcountdown, -0x1000, 0x1000, "divcountdown");
    within(timer.timercountdown, -0x1000, 0x7FFFFFFF, "timercountdown");
}

// After the chunks: the pointers into the memory block, the page table with its overlays, and the
// flags kept unpacked. A state with every device record goes on exactly; one without is rebuilt.
void tgb::finishload() {
    speed.unitspercycle = 2 >> speed.doublespeed;
    if (!model.gbcmode) banks.VBK = 0, banks.SVBK = 0, banks.wrambank = 1;
    if (banks.bootromsize) bootrom.resize(banks.bootromsize, 0);
    if (loadedpc_ >= 0) {
        cpu.PC = pcfrominstructionaddress(cpu, uint16_t(loadedpc_));
    }
    checkloaded();
    // A state written at normal speed holds even countdowns; one that does not (a damaged file) is
    // put back on whole M-cycles as a speed switch would.
    if (!speed.doublespeed) {
        const int32_t divcountdown = timer.divcountdown;
        evencountdowns();
        // In STOP the divider's countdown runs down from "never", an odd number: evened, the machine
        // would come out of STOP a unit off the one that was saved.
        if (speed.STOP) timer.divcountdown = divcountdown;
    }
    banks.wrambankptr = wram() + banks.wrambank * 0x1000;
    banks.vrambankptr = vram() + banks.VBK * 0x2000;
    unpackflags(cpu);
    // The renderer's colour tables and line drawer follow the model; its caches follow memory.
    const tmodelstate& was = modelbeforeload_;
    if (was.gbcmode != model.gbcmode || was.gbchw != model.gbchw || was.gbcboot != model.gbcboot ||
        was.sgbmode != model.sgbmode)
        draw->init();
    draw->invalidate();
    if ((loadseen_ & rec_all) != rec_all) {
        // Rebuilt from the registers; a running OAM DMA goes on from now.
        resync();
        if (dma.oamdmaleft > 0) {
            dma.oamdmaend = (clock() + uint32_t(dma.oamdmaleft)) & clockmask;
            dma.oamdmafrom = clock();
        }
        eventcheck();
        return;
    }
    // The count of changes is the machine's as saved (a loaded state is the machine bit for bit);
    // what was cached against the count before the load is dropped instead.
    const uint32_t changes = sched.changecount;
    mappages();
    sched.changecount = changes;
    lypollvalue = -1;
    lypolljump = -1;
    if (haltbugarmed) cpuhaltbug(this);
    if (debugger) debugger->currentaddress = instructionaddress(cpu);
    sched.steptime = 0;
    sched.cpurunning = false;
    eventcheck();
}

} // namespace yub
