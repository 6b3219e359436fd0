// Fuzzes the battery files a cartridge reads at load: the ".sav" file with the clock block after
// the RAM image (MBC3 with its clock, HuC3), the EEPROM of the MBC7 and plain RAM images, and the
// ".rtc" clock file. The clock source's present time comes from the input too, so far pasts and
// futures are tried. After the load the clock runs, the RAM is read through the page table and
// the cartridge writes its state.
//
// Input: a mapper byte, a RAM size byte, 8 bytes of present time (seconds since 1970), 2 bytes of
// ".sav" length, the ".sav" bytes, then the ".rtc" bytes (none: no ".rtc" file).
#include "cart/clocksource.h"
#include "cart/huc3.h"
#include "cart/mbc3timer.h"
#include "cart/mbcbase.h"
#include "cart/romheader.h"
#include "chunks/chunks.h"
#include "common/pagetable.h"
#include "fuzzfile.h"
#include <cstring>

namespace {

constexpr yub::tmapper mappers[] = {yub::tmapper::mbc3timer, yub::tmapper::huc3, yub::tmapper::mbc7,
                                    yub::tmapper::mbc2,      yub::tmapper::mbc5, yub::tmapper::mbc1};
constexpr uint32_t ramsizes[] = {0x2000, 0x8000, 0x800, 0x20000, 0};

struct tfuzzclock : yub::tclocksource {
    int64_t now = 0;
    int64_t unixseconds() const override { return now; }
    double localdays() const override { return double(now) / 86400.0 + 25569.0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    yub::theaderresult h;
    h.ok = true;
    h.mapper = mappers[data[0] % std::size(mappers)];
    h.romsize = 0x8000;
    h.ramsize = ramsizes[data[1] % std::size(ramsizes)];
    h.battery = true;
    tfuzzclock clock;
    std::memcpy(&clock.now, data + 2, 8);
    clock.now >>= 2; // the system's clock reads no more than some billion years either way
    const size_t savlength = std::min<size_t>(size_t(data[10] | data[11] << 8), size - 12);
    const uint8_t* sav = data + 12;
    const uint8_t* rtc = sav + savlength;
    const size_t rtclength = size - 12 - savlength;

    yub::pagetable pages{};
    auto cart = yub::makecart(h, nullptr);
    yub::tmemblock image(h.romsize);
    cart->setrom(std::move(image));
    cart->pages = &pages;
    if (auto* t = dynamic_cast<yub::tcartmbc3timer*>(cart.get())) t->setclocksource(&clock);
    if (auto* t = dynamic_cast<yub::tcarthuc3*>(cart.get())) t->setclocksource(&clock);
    cart->init();
    fuzzing::fuzzfile("game.sav", sav, savlength);
    std::error_code ec;
    if (rtclength)
        fuzzing::fuzzfile("game.rtc", rtc, rtclength);
    else
        std::filesystem::remove(fuzzing::fuzzfolder() / "game.rtc", ec);
    cart->setsavename(fuzzing::fuzzfolder() / "game");
    (void)cart->loadsav();

    unsigned sum = 0;
    for (int i = 0; i < 64; ++i) cart->tick();
    cart->writerom(0x0000, 0x0A); // RAM and clock on
    for (uint8_t bank : {0x00, 0x01, 0x08, 0x0C}) {
        cart->writerom(0x4000, bank);
        cart->writerom(0x6000, 0), cart->writerom(0x6000, 1); // latch
        for (uint16_t a : {0xA000, 0xA001, 0xBFFF}) sum += yub::pageread(pages, a);
    }
    yub::tchunkbuffer b;
    cart->savestatechunks(b);
    asm volatile("" : : "r"(sum) : "memory"); // keeps the reads
    return 0;
}
