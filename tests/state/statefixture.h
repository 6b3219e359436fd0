// A program as a user runs it, made for state tests: the machine with a cartridge built from a ROM
// image, the renderer drawing into a null picture and the sound unit into an output that keeps every
// sample. Runs record a hash of each frame's picture.
#pragma once
#include "cart/cartfixture.h"
#include "sound/soundoutput.h"
#include "statemachine.h"
#include "video/screenshot.h"
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>

namespace yubtest {

// Keeps every sample written to it.
class tkeepoutput : public yub::Tsoundoutput {
  public:
    int writex(const uint8_t* s, int frames) override {
        samples.insert(samples.end(), s, s + size_t(frames) * size_t(framebytes()));
        return frames;
    }
    std::vector<uint8_t> samples;
};

// A program for the ROM images below: code from 0x0150, entered through 0x0100; every interrupt
// vector returns at once, the timer's after counting in 0xFF90.
struct tprogram {
    std::vector<uint8_t> code;
    void emit(std::initializer_list<uint8_t> b) { code.insert(code.end(), b); }
    size_t here() const { return code.size(); }
    // JR (0x18) or a conditional JR back to a position taken with here().
    void jrback(size_t to, uint8_t op = 0x18) { emit({op, uint8_t(int(to) - int(code.size()) - 2)}); }
};

inline std::vector<uint8_t> buildrom(const tprogram& p, uint8_t type = 0x00, uint8_t romcode = 0x00,
                                     uint8_t ramcode = 0x00, bool colour = false) {
    std::vector<uint8_t> rom = carttest::makerom(type, romcode, ramcode);
    for (size_t v = 0x40; v <= 0x60; v += 8) rom[v] = 0xD9; // RETI
    const uint8_t timer[] = {0xF5, 0xF0, 0x90, 0x3C,
                             0xE0, 0x90, 0xF1, 0xD9}; // push af; inc (ff90); pop af; reti
    std::copy(std::begin(timer), std::end(timer), rom.begin() + 0x50);
    const uint8_t entry[] = {0x00, 0xC3, 0x50, 0x01};
    std::copy(std::begin(entry), std::end(entry), rom.begin() + 0x100);
    if (colour) rom[0x143] = 0x80;
    std::copy(p.code.begin(), p.code.end(), rom.begin() + 0x150);
    carttest::fixchecksums(rom);
    return rom;
}

struct tmachinerun : tpicturemachine {
    tkeepoutput* out = new tkeepoutput;
    std::vector<uint64_t> framehashes;
    int frame = 0;
    std::function<void(tmachinerun&)> input; // called before each frame

    explicit tmachinerun(const std::vector<uint8_t>& rom, int model = 3) : tpicturemachine(rom, model) {
        sound.pagesahead = 0;
        out->samplerate = 44100;
        out->bytespersample = 2;
        out->channels = 2;
        out->pagesize = 512;
        sound.output = out;
        sound.setup();
    }
    ~tmachinerun() {
        sound.output = nullptr;
        out->release();
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            if (input) input(*this);
            gb.runframe();
            draw.present();
            sound.frametick();
            ++frame;
            const yub::trgbimage shot = yub::capturesurface(output);
            uint64_t h = 1469598103934665603ull;
            for (uint8_t b : shot.rgb) h = (h ^ b) * 1099511628211ull;
            framehashes.push_back(h);
        }
    }
    void finish() { sound.finish(); }
    // Everything a program can see: the bus as the CPU reads it and the whole cartridge RAM.
    std::vector<uint8_t> memory() {
        std::vector<uint8_t> m;
        for (uint32_t a = 0; a < 0x10000; ++a) m.push_back(gb.debugread(uint16_t(a)));
        if (auto* mbc = dynamic_cast<yub::tcartmbcbase*>(gb.cart()))
            m.insert(m.end(), mbc->ram(), mbc->ram() + mbc->ramsize);
        return m;
    }
    std::vector<uint8_t> save() { return yub::savestatebytes(gb, md5, "game.gb"); }
    yub::tloadresult load(const std::vector<uint8_t>& bytes, yub::tloadmode mode = yub::load_normal) {
        return yub::loadstatebytes(bytes, gb, md5, "game.gb", false, mode);
    }
};

// A parameter's name as a test name: letters and digits, the rest underscores.
inline std::string testname(const char* name) {
    std::string n;
    for (const char* c = name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

// The registers a debugger shows, for comparing two runs.
inline std::string registers(yub::tgb& gb) {
    yub::cpustate c = gb.cpu;
    yub::packflags(c);
    char b[160];
    std::snprintf(b, sizeof b,
                  "AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X PC=%04X IME=%d HALT=%d clkopc=%u STOP=%d", c.AF(),
                  c.BC(), c.DE(), c.HL, c.SP, c.PC, c.IME, c.HALT, c.clkopc, gb.speed.STOP);
    return b;
}

} // namespace yubtest
