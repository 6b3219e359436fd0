// Creation, attachment of components and the CPU's callbacks into the machine.
#include "core/gb.h"
#include "cart/cart.h"
#include "core/waitloop.h"
#include "link/gblinkbase.h"
#include "sound/gbsound.h"
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace yub {

tgb::tgb()
    : cart_(std::make_unique<tcart>()), nodraw_(std::make_unique<tgbdraw>()),
      nosound_(std::make_unique<tgbsound>()), nolink_(std::make_unique<tgblinkbase>()),
      nosgb_(std::make_unique<tsgbseam>()) {
    // aligned_alloc wants a size that is a multiple of the alignment (0x10000 is 16 * 4096), and
    // its memory goes back through std::free, not delete.
    memblock_ = static_cast<uint8_t*>(std::aligned_alloc(4096, 0x10000));
    if (!memblock_) throw std::bad_alloc();
    std::memset(memblock_, 0, 0x10000);
    mem = memblock_;
    banks.wrambankptr = wram() + 0x1000;
    banks.vrambankptr = vram();
    attachrenderer(nullptr);
    attachsound(nosound_.get());
    attachlink(nullptr);
    attachsgb(nullptr);

    cpu.pages = &pages;
    cpu.read = &cpuread, cpu.readobj = this;
    cpu.write = &cpuwrite, cpu.writeobj = this;
    cpu.readff = &cpureadff, cpu.writeff = &cpuwriteff;
    cpu.directwrites = &sched.changecount; // see cpuread and writemem
    cpu.hram = hram(), cpu.highread = &readhighhandler;
    cpu.intpending = &cpuintpending, cpu.intpendingobj = this;
    cpu.stop = &cpustop, cpu.stopobj = this;
    cpu.haltbug = &cpuhaltbug, cpu.haltbugobj = this;
    cpu.illegal = &cpuillegal, cpu.illegalobj = this;
    cpu.idu = &cpuidu, cpu.iduobj = this;

    wraminited.assign(4096, 0);
    hraminited.assign(127, 0);
    oaminited.assign(160, 0);
    buildiomap();
    joypad.bounce.pad = -1;
    cart_->pages = &pages;
    mappages();
    // Made last because it receives the whole machine; until then the pointer is null.
    waitloop_ = std::make_unique<twaitloop>(*this);
}

tgb::~tgb() {
    (void)cart_->savesav();
    // The page table may point into the cartridge's memory, so its entries go before the cartridge
    // does.
    cart_->clearpages();
    std::free(memblock_);
}

void tgb::attachcart(std::unique_ptr<tcart> cart) {
    (void)cart_->savesav();
    cart_->clearpages();
    cart_ = cart ? std::move(cart) : std::make_unique<tcart>();
    cart_->pages = &pages;
    cart_->clockfn = [](const void* gb) { return static_cast<const tgb*>(gb)->accessclock(); };
    cart_->clockobj = this;
    mappages();
    if (waitloop_) waitloop_->reset(); // its findings describe the old cartridge's ROM
}

void tgb::romchanged() {
    if (settings.WaitloopDetect) waitloop_->reset();
}

std::unique_ptr<tcart> tgb::takecart() {
    cart_->clearpages();
    cart_->pages = nullptr;
    // The removed cartridge outlives this call, so it must keep no pointer to this machine's page
    // table or clock.
    std::unique_ptr<tcart> old = std::exchange(cart_, std::make_unique<tcart>());
    old->clockfn = nullptr;
    old->clockobj = nullptr;
    cart_->pages = &pages;
    mappages();
    return old;
}

void tgb::attachrenderer(tgbdraw* d) {
    // The renderer stays the caller's: only the raw pointer is kept, so it must outlive its use
    // here.
    draw = d ? d : nodraw_.get();
    // The renderer reads video memory, OAM, palette RAM and the machine's records in place.
    draw->vram = vram();
    draw->oam = oam();
    draw->palram = palram.data();
    draw->model = &model;
    draw->speed = &speed;
    draw->lcd = &lcd;
}

void tgb::attachsound(tgbsound* s) {
    sound = s ? s : nosound_.get();
    sound->clockfn = [](const void* gb) { return static_cast<const tgb*>(gb)->accessclock(); };
    sound->clockobj = this;
    sound->dividerfn = [](const void* gb) { return static_cast<const tgb*>(gb)->divideraccess(); };
    sound->model = &model;
    sound->speedstate = &speed;
    sound->randomfn = [](void* gb, uint32_t n) { return static_cast<tgb*>(gb)->random(n); };
    sound->randomobj = this;
}

void tgb::attachlink(tgblinkbase* l) {
    link = l ? l : nolink_.get();
    link->serial = &serial;
    link->speed = &speed;
}

uint32_t tgb::random(uint32_t n) {
    // xorshift32: quick, and reproducible from a seed for input movies.
    uint32_t x = rngstate;
    // A zero state would stay zero for ever, which is why seedrandom turns 0 into 1. From state 1
    // the three steps give 0x2001, 0x2001 and 0x42021.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngstate = x;
    // Scales the 32-bit value to 0 to n-1 without a division: x = 0x80000000 with n = 110 gives
    // 55. With n = 0 the result is 0, yet the state has still advanced.
    return n ? uint32_t((uint64_t(x) * n) >> 32) : 0;
}

uint8_t tgb::cpuread(void* obj, uint16_t address) { return static_cast<tgb*>(obj)->readmem(address); }
void tgb::cpuwrite(void* obj, uint16_t address, uint8_t value) {
    static_cast<tgb*>(obj)->writemem(address, value);
}
bool tgb::cpuintpending(void* obj) {
    const tgb* gb = static_cast<tgb*>(obj);
    return (gb->irq.IE & gb->irq.IF & int_all) != 0;
}
void tgb::cpuillegal(void* obj) {
    tgb* gb = static_cast<tgb*>(obj);
    // The console locks up on the opcode for good: it answers no interrupt afterwards and only a
    // reset leaves the state. With IME and a pending EI cleared no dispatch can move PC off the
    // opcode (the CPU fetches it again on every run), not even one already chosen in this piece,
    // and a state saved here locks again when it is loaded.
    gb->cpu.IME = 0;
    gb->cpu.IMA = 0;
    gb->sched.dispatchmask = 0;
    if (gb->debugger) {
        gb->sched.debugstep = 1;
        gb->debugger->everyinstruction = true; // the debugger reports the opcode the CPU locked on
    }
}

} // namespace yub
