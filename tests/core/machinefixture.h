// A machine with a small flat cartridge, for tests that place programs in ROM by hand.
#pragma once
#include "cart/cart.h"
#include "core/gb.h"
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

namespace yubtest {

class flatcart : public yub::tcart {
  public:
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x8000, 0);
    std::array<uint8_t, 0x2000> ram{};
    void init() override {
        // Page p spans 4 KiB, so p = 3 maps 0x3000-0x3FFF. The entries are raw pointers into rom,
        // which must therefore keep its size.
        for (int p = 0; p < 8; ++p) (*pages)[p] = {rom.data() + p * 0x1000, nullptr, nullptr};
        for (int p = 0; p < 2; ++p) (*pages)[0xA + p] = {ram.data() + p * 0x1000, nullptr, nullptr};
    }
    void refreshmap() override { init(); }
    void mapfixed() override { init(); }
    uint8_t readrom(uint16_t a) override { return rom[a & 0x7FFF]; }
    // The mask turns address 0xA010 into index 0x0010.
    uint8_t readram(uint16_t a) override { return ram[a & 0x1FFF]; }
    void writeram(uint16_t a, uint8_t v) override { ram[a & 0x1FFF] = v; }
};

struct machine {
    yub::tgb gb;
    // Does not own the cartridge: the constructor moves that into gb, and this pointer lets tests
    // patch ROM afterwards.
    flatcart* cart = nullptr;

    // program is placed at 0x0100; cgbflag goes to header byte 0x0143.
    explicit machine(std::initializer_list<uint8_t> program = {0x18, 0xFE}, uint8_t cgbflag = 0,
                     yub::tcoresettings settings = {}) {
        auto c = std::make_unique<flatcart>();
        cart = c.get();
        // Has to be in place before poweron, where the choice of model can depend on it.
        c->rom[0x143] = cgbflag;
        place(0x100, program);
        gb.settings = settings;
        gb.attachcart(std::move(c));
        gb.poweron();
    }
    void place(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) cart->rom[at++] = b;
    }
    // The low byte lies at SP and the high byte above it, so 0x34 then 0x12 gives 0x1234. The cast
    // wraps SP + 1 from 0x10000 to 0.
    uint16_t stackword() {
        return uint16_t(gb.debugread(gb.cpu.SP) | gb.debugread(uint16_t(gb.cpu.SP + 1)) << 8);
    }
};

} // namespace yubtest
