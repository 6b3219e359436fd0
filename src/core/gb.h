// The emulated console without its cartridge: CPU, memory, I/O registers, the bus with its page
// table, the timed devices and the frame scheduler. One object, no globals: two machines can live
// side by side (link tests, thumbnails, fuzzers).
#pragma once
#include "common/machinestate.h"
#include "common/pagetable.h"
#include "core/cpu.h"
#include "core/gbdraw.h"
#include "core/settings.h"
#include "core/sgbseam.h"
#include "link/gblinkbase.h"
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace yub {

class tcart;
class tgbsound;
class tgblinkbase;
class tchunkwriter;
class tloadstate;
class twaitloop;

// The input movie seam: one byte of joypad state per frame, recorded or played back. The driver
// makes the object; the machine owns it from the start of the movie on.
class tgbmovie {
  public:
    virtual ~tgbmovie() = default;
    // Once per frame, at the first run after the start of vertical blank: records joypad 1's byte
    // of the four movie joypad bytes, or replaces it from the movie.
    virtual void frame(std::array<uint8_t, 4>& pads) = 0;
    // The movie's frame, and going to another for a rewind (a recording forgets what came after
    // it). -1: a movie that cannot go back.
    virtual int64_t position() const { return -1; }
    virtual void seek(int64_t frame) { (void)frame; }
};

// Debugger hooks the scheduler's stepping run needs. The debugger proper implements them.
class tgbdebughooks {
  public:
    virtual ~tgbdebughooks() = default;
    virtual int breakcheck(std::string& description) = 0; // hit number, 0 for none
    virtual void breakhandler(const std::string& description) = 0;
    virtual void interrupttaken(int vector) { (void)vector; }
    virtual bool messagepending() { return false; }
    virtual void handlemessage() {}
    virtual void serialbyte(uint8_t sent, uint8_t received, bool internal) {
        (void)sent, (void)received, (void)internal;
    }
    uint16_t currentaddress = 0; // address of the current instruction while stepping
    bool runbreak = false;
    // Instructions need asking only when they start in a 16-byte block marked here, unless
    // everyinstruction is set (null: always ask). One table lookup per instruction is the whole
    // cost of execution breakpoints elsewhere.
    const uint8_t* blockmap = nullptr;
    bool everyinstruction = true;
    // Set while the debugger follows the call stack: flowinstruction is called just before the
    // CPU runs a CALL, RST, RET or RETI it was not asked about (at cpu.PC, the opcode in
    // cpu.lastopc). The CPU keeps running: this is no stop.
    bool followcalls = false;
    virtual void flowinstruction() {}
};

constexpr uint32_t clockmask = 0x7FFFFFFF;

// The LY values of the lines each step of the LCD's timeline belongs to, first and last.
std::pair<int, int> lcdlinesof(tlcdstate s);
// Circular difference of two 31-bit clock values, sign-extended: negative when a is before b.
inline int32_t clockdiff(uint32_t a, uint32_t b) {
    uint32_t d = (a - b) & clockmask;
    return int32_t(d << 1) >> 1;
}

constexpr int32_t unitsperline = 228;
constexpr int32_t unitsperframe = 35112;

enum : uint8_t { // iomap handler codes
    io_none,
    io_echo,
    io_oam,
    io_unusable,
    io_hram,
    io_ie,
    io_reg, // a register of 0xFF00-0xFF7F handled by address
};

uint8_t lcdinterruptfor(uint8_t state);

class tgb final : public tlinkmachine {
  public:
    tgb();
    ~tgb();
    tgb(const tgb&) = delete;
    tgb& operator=(const tgb&) = delete;

    // --- attachment ---
    void attachcart(std::unique_ptr<tcart> cart); // the previous one writes its battery file first;
                                                  // null installs the empty slot
    tcart* cart() const { return cart_.get(); }
    // Removes the cartridge without writing its battery file, leaving the empty slot: the caller
    // saves it and can tell the user when that fails.
    std::unique_ptr<tcart> takecart();
    void attachrenderer(tgbdraw* draw);
    void attachsound(tgbsound* sound);
    void attachlink(tgblinkbase* link) override;
    void attachdebugger(tgbdebughooks* dbg) { debugger = dbg; }
    // The wait-loop detector the machine asks at every even line.
    twaitloop& waitloop() { return *waitloop_; }
    // The ROM bytes may have changed (a state, cheat patches, the debugger's writes): the detector
    // forgets what it found, while it is switched on.
    void romchanged();
    // Detected-loop checks that found a loop in the last whole frame, of 77 (the CPU meter's idle share).
    int32_t waitloopslastframe() const { return waitloopframe[1]; }
    // The Super Game Boy of this machine (null: none; SGB mode then has no packets or colours).
    void attachsgb(tsgbseam* s) { sgb = s ? s : nosgb_.get(); }

    // --- lifecycle ---
    void poweron();
    bool loadbootrom(const std::filesystem::path& path);
    void mapbootrom(bool on);
    uint32_t runframe();
    // Called while the debugger holds the machine before an instruction: the stepping run returns
    // without running it and runframe returns after the events due now, mid-frame. The next
    // runframe starts a new frame from there. A state load waits for this.
    void leaveframe();
    void prepsave();
    void resync();

    // --- save states ---
    // The machine's chunks (registers, memory, then each device record whole).
    void savestatechunks(tchunkwriter& w);
    // Loading: beginload sets the defaults a state is applied over, loadstatechunk takes one chunk
    // (false for one it does not know), finishload checks the values and makes the machine run on
    // from them. Errors raise tstateerror.
    void beginload();
    bool loadstatechunk(const tloadstate& c);
    void finishload();

    // --- bus ---
    uint8_t readmem(uint16_t address) { return pageread(pages, address); }
    void writemem(uint16_t address, uint8_t value);
    uint8_t debugread(uint16_t address); // as the CPU sees it, without side effects
    void mappages();

    // --- clocks ---
    uint32_t divclock() const;
    uint32_t clock() const { return (divclock() + timer.divoffset) & clockmask; }
    uint32_t accessclock() const override;
    uint32_t divideraccess() const { return (accessclock() - timer.divoffset) & clockmask; }
    void stall(int32_t units);

    // --- devices ---
    // The LCD timing calls this several times a line, mostly with nothing changing: that case
    // stays inline.
    void setirqlines(uint32_t lines, uint32_t mask) {
        if (!irq.statholdmask && (irq.ilines & mask) == (lines & mask & int_all)) return;
        changeirqlines(lines, mask);
    }
    void changeirqlines(uint32_t lines, uint32_t mask);
    // The timer and serial sources raise their line and lower it again at once.
    void pulseirq(uint32_t bit) {
        setirqlines(bit, bit);
        setirqlines(0, bit);
    }
    void keyevent(int pad, int button, bool pressed);
    void setkey(int pad, int button, bool pressed) override;
    void updatejoypad();
    void setspeed(bool on);
    void evencountdowns();
    void eventcheck();
    // The link's clock period changed: the serial schedule is worked out afresh, as after an SC
    // write.
    void serialtimingchanged() override {
        invalidateschedule();
        cpu.stopcpu = 1;
    }

    // --- memory (one 64 KiB block, 4 KiB aligned) ---
    uint8_t* mem = nullptr;
    uint8_t* oam() const { return mem + 0x3E00; }
    uint8_t* feaarea() const { return mem + 0x3EB0; }
    uint8_t* hram() const { return mem + 0x3F80; }
    uint8_t* vram() const { return mem + 0x4000; }
    uint8_t* wram() const { return mem + 0x8000; }
    std::array<uint8_t, 128> palram{}; // 64 bytes BG then 64 bytes objects
    // The colour console's spare registers 0xFF72-0xFF75: 0xFF72 and 0xFF73 read back all eight bits,
    // 0xFF74 only in colour mode, 0xFF75 bits 4-6 (mooneye unused_hwio-C).
    std::array<uint8_t, 4> spareregs{};

    cpustate cpu;
    pagetable pages;
    tcoresettings settings;

    // The devices' state, one record each, owned here and read by the others.
    tmodelstate model;
    tspeedstate speed;
    tbankstate banks;
    tirqstate irq;
    ttimerstate timer;
    tserialstate serial;
    tjoypadstate joypad;
    tdmastate dma;
    tlcdtiming lcd;
    tschedstate sched;
    std::vector<uint8_t> bootrom;

    // Whether the running OAM DMA owns OAM at machine time t.
    bool oamdmaowns(uint32_t t) const {
        return dma.oamdmaleft > 0 && clockdiff(dma.oamdmaend, t) > 0 && clockdiff(t, dma.oamdmafrom) >= 0;
    }

    std::array<uint8_t, 4096> iomap{};

    // Uninitialised-RAM tracking for the debugger.
    std::vector<uint8_t> wraminited, hraminited, oaminited;
    bool trackinginit = false;

    // Serial output as sent by the program, kept for test harnesses and the debugger.
    std::vector<uint8_t> serialsent;

    // Random source for power-on patterns and input bounce; a movie seeds it with 1.
    uint32_t random(uint32_t n);
    void seedrandom(uint32_t seed) { rngstate = seed ? seed : 1; }

    tgbdraw* draw = nullptr;
    tgbsound* sound = nullptr;
    tgblinkbase* link = nullptr;
    tgbdebughooks* debugger = nullptr;
    tsgbseam* sgb = nullptr;
    // Told of every VRAM byte that changes (bank, offset 0-0x1FFF) after the renderer: the VRAM
    // viewer's hook. A function and its object, so an unused hook costs one test.
    void (*vramwatch)(void* obj, int bank, int offset) = nullptr;
    void* vramwatchobj = nullptr;
    // Input movie (its pads are in the joypad record).
    void startmovie(std::unique_ptr<tgbmovie> m);
    tgbmovie* movie() const { return movie_.get(); }

    // LCD helpers.
    void setlcdmode(int mode);
    void updatestat();
    void updatevidaccess();
    int32_t frameposition() const;
    void markspritecachedirty();

  private:
    friend struct tgbtestaccess;
    // bus
    uint8_t readhigh(uint16_t address);
    void writehigh(uint16_t address, uint8_t value);
    uint8_t readio(uint16_t address);
    void writeio(uint16_t address, uint8_t value);
    void buildiomap();
    void mapvram();
    void mapvram(bool blocked); // blocked: VRAM reads go through the handler that refuses them
    void mapwram();
    static uint8_t readhighhandler(void* obj, uint16_t address);
    static uint8_t vramblockedhandler(void* obj, uint16_t address);
    static uint8_t bootromhandler(void* obj, uint16_t address);
    static uint8_t dmaconflicthandler(void* obj, uint16_t address);
    static void dmaconflictwrite(void* obj, uint16_t address, uint8_t value);
    unsigned oamdmaindex(uint32_t t) const;
    static uint16_t hdmasource(uint16_t src);
    uint8_t oamdmabyte(uint32_t t) const;
    // The page OAM DMA reads: above 0xDF the colour console reaches the cartridge RAM area (0xE0
    // reads 0xA000; gbc-hw-tests dma_valid_sources), the monochrome one WRAM through the echo
    // (mooneye oam_dma/sources-GS).
    unsigned oamdmasource() const {
        if (dma.DMA < 0xE0) return dma.DMA;
        return model.gbchw ? dma.DMA - 0x40u : dma.DMA - 0x20u;
    }
    static uint8_t haltbughandler(void* obj, uint16_t address);
    void writeoam(unsigned offset, uint8_t value);
    int32_t untimedcycle(uint16_t address, bool write) const;
    uint32_t accesstime(uint16_t address, bool write) const;
    void marksprite(int y);
    // cpu callbacks
    static uint8_t cpuread(void* obj, uint16_t address);
    static void cpuwrite(void* obj, uint16_t address, uint8_t value);
    static uint8_t cpureadff(void* obj, uint16_t address);
    static void cpuwriteff(void* obj, uint16_t address, uint8_t value);
    static bool cpuintpending(void* obj);
    static void cpustop(void* obj);
    static void cpuhaltbug(void* obj);
    static void cpuidu(void* obj);
    // The OAM bug of the monochrome console (lcd.cpp).
    enum toambug { oambug_write, oambug_read, oambug_readidu };
    int oambugrow(uint32_t t) const;
    void oambug(toambug kind, uint32_t t);
    static void cpuillegal(void* obj);
    // timers and devices
    void divtickloop();
    void serialschedule();
    void invalidateschedule();
    void serialedge();
    void timerschedule(int64_t base);
    void timerstep();
    uint8_t readtima();
    bool timerinput(uint8_t tac, uint32_t divider) const; // the signal whose falling edges TIMA counts
    void incrementtima();
    void latchtima();
    void writetima(uint8_t value);
    void writetma(uint8_t value);
    void writetac(uint8_t value);
    void writediv();
    void writesc(uint8_t v);
    void writedma(uint8_t v);
    void oamdmastart();
    void writehdma5(uint8_t v);
    void hdmablock();
    void gdma(uint8_t v);
    void writep1(uint8_t v);
    void joypadtimingcheck();
    void irqextracheck(uint32_t mask);
    void applybounce();
    void movieframe();
    // lcd
    // The steps that leave LY and the memory an idle loop may read as they are (HBlank's first
    // step copies an HDMA block when one is pending).
    bool lcdstepleavesly() const {
        const unsigned st = lcd.lcdstate;
        if (st >= lcd_linestart && st <= lcd_transferrest) return true;
        if (st == lcd_hblankstart) return !model.gbcmode || (dma.HDMA5 & 0x80);
        return st == lcd_vblankstart || st == lcd_vblanklinestart || st == lcd_line153ly0 ||
               st == lcd_line153cmp || st == lcd_line153gap;
    }
    // While OAM is closed to reads, the monochrome console still takes CPU writes in a line's first
    // M-cycle and in the last M-cycle of mode 2 (gbmicrotest oam_write_l0_e, oam_write_l1_c).
    bool oamwriteopen() const {
        return !model.gbchw && (lcd.lcdstate == lcd_linestart || lcd.lcdstate == lcd_oamsearchend);
    }
    bool lcdstep();
    bool lcdstepinner();
    bool lcdofftick();
    void linestep();
    bool vblankstep();
    void switchonstep();
    void writelcdc(uint8_t v);
    void writestat(uint8_t v);
    void linepenalty();
    void lineend();
    void logwrite(uint16_t address, uint32_t oldvalue, uint32_t newvalue);
    void writelogged(uint16_t address, uint8_t& reg, uint8_t value);
    void writeloggedintransfer(uint16_t address, uint8_t& reg, uint8_t value);
    void derivelcdstate();
    // scheduler
    void dispatch();
    int32_t steppingrun(int32_t budget);
    void beginframe();
    int32_t piecelength();
    int32_t runpiece(int32_t piece);
    int mayowe(int32_t piece, int32_t budget) const;
    int32_t payowed();
    int32_t owedpiece();
    void payowedbeforestep();
    void advancetimers(int32_t used);
    bool advancedevices(int32_t used);
    bool lcdcatchup();
    int32_t runhalted();
    bool handleevents(int32_t used);
    void requestdispatch();
    void rescheduletimer();
    // power-on
    void choosemodel();
    void bootregisters();
    void poweronio();
    void poweronpalettes();
    uint32_t bootstart();
    void fillram();
    void logotiles();
    void gbcleftovers();
    void patternfill(uint8_t* area, int n, int first, int p1, int p0, int d);
    void parityfill(uint8_t* area, int n, bool invert, int p, uint32_t mask);
    void cgbwramfill(uint8_t* area, int n);
    // save states
    template <class F> void staterecords(F&& record);
    bool loadcolourchunk(const tloadstate& c);
    void checkloaded();
    void checklcdline() const;
    void derivelcdstep();

    void waitloopline();
    std::unique_ptr<tcart> cart_;
    std::unique_ptr<twaitloop> waitloop_;
    std::array<int32_t, 2> waitloopframe{}; // checks with a loop: this frame, the last one
    // The armed loop when it is LDH A,(LY); CP n; JR cc back to it: n and cc, and the page-table
    // change count its bytes were read at. The exit then depends on LY alone.
    int16_t lypollvalue = -1;
    uint8_t lypollbranch = 0;
    uint32_t lypollchanges = 0;
    int32_t lypolljump = -1;
    uint32_t lypollresets = 0;
    void decodelypoll(uint16_t jump);
    // What was read of the loop still describes it (the mapping has not changed since).
    bool lypollvalid() const { return lypollvalue >= 0 && lypollchanges == sched.changecount; }
    bool lypollstays() const;
    bool lypollholds(unsigned v) const;
    bool owethroughly();
    bool lychangeowable() const;
    void runowed(int32_t extra, int32_t given);
    void runcpu(int32_t budget, int32_t given);
    std::unique_ptr<tgbdraw> nodraw_;
    std::unique_ptr<tgbsound> nosound_;
    std::unique_ptr<tgblinkbase> nolink_;
    std::unique_ptr<tsgbseam> nosgb_;
    std::unique_ptr<tgbmovie> movie_;
    uint8_t* memblock_ = nullptr;
    uint32_t rngstate = 1;
    bool haltbugarmed = false;
    bool lyfirst_set = false;
    uint32_t loadseen_ = 0; // device records a state being loaded has carried
    int32_t loadedpc_ = -1; // the instruction address of a state being loaded
    tmodelstate modelbeforeload_;
};

} // namespace yub
