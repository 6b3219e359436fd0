// State files come from outside: a broken or hostile one is refused with the reader's text, and the
// running program goes on as if nothing had been tried.
#include "errorof.h"
#include "statefixture.h"
#include <cstring>

namespace {

using namespace yubtest;

std::vector<uint8_t> game() {
    tprogram p;
    // sound on, then a loop moving the scroll registers and a counter in WRAM
    p.emit({0x31, 0xFE, 0xFF, 0x3E, 0x80, 0xE0, 0x26, 0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x87, 0xE0, 0x14, 0x21,
            0x00, 0xC0});
    const size_t loop = p.here();
    p.emit({0x34, 0x04, 0x78, 0xE0, 0x43, 0xE0, 0x13, 0xF0, 0x44, 0xE0, 0x42});
    p.jrback(loop);
    return buildrom(p, 0x03, 0x01, 0x02); // MBC1 with RAM
}

// The chunks of a state, changed and written out again.
struct tedit {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
    explicit tedit(const std::vector<uint8_t>& state) {
        for (const auto& c : yub::splitchunks(state.data(), state.size()))
            chunks.emplace_back(std::string(c.name), std::vector<uint8_t>(c.data, c.data + c.size));
    }
    std::vector<uint8_t>& operator[](const std::string& name) {
        for (auto& [n, d] : chunks)
            if (n == name) return d;
        throw std::runtime_error("no chunk " + name);
    }
    tedit& drop(const std::string& name) {
        std::erase_if(chunks, [&](const auto& c) { return c.first == name; });
        return *this;
    }
    std::vector<uint8_t> file() const {
        yub::tchunkbuffer w;
        for (const auto& [n, d] : chunks) w.writechunk(n, d.data(), d.size());
        return w.bytes;
    }
};

struct tbadcase {
    const char* what;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> make;
    const char* message; // the error raised, or with result 3 the text returned
};

const tbadcase badcases[] = {
    {"truncated", [](const auto& s) { return std::vector<uint8_t>(s.begin(), s.end() - 100); },
     "reached end of file while reading chunk data"},
    {"oversized",
     [](const auto& s) {
         auto f = s;
         f.resize(2000001, 0);
         return f;
     },
     "insane file size"},
    {"not a state", [](const auto&) { return std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}; },
     "not a yub save state"},
    {"a blank in a chunk name",
     [](const auto& s) {
         tedit e(s);
         e.chunks.insert(e.chunks.begin() + 3, {"S B", {1}});
         return e.file();
     },
     "non-ascii in chunk name"},
    {"monochrome work RAM of colour size",
     [](const auto& s) {
         tedit e(s);
         e["WRAM"].resize(32768);
         return e.file();
     },
     "excepted data size 8192, wrong size"},
    {"a register of the wrong type",
     [](const auto& s) {
         tedit e(s);
         e["LY"].push_back(0);
         return e.file();
     },
     "excepted data type byte, wrong size"},
    {"no ROM name", [](const auto& s) { return tedit(s).drop("romfile").file(); },
     "this state has no rom filename"},
    {"an LCD state that does not exist",
     [](const auto& s) {
         tedit e(s);
         e["gb_lcd"][0] = 200;
         return e.file();
     },
     "bad value in state: lcdstate"},
    // A visible line's steps index per-line tables by LY and count it up to 144: one past VBlank's
    // lines would count on beyond the tables.
    {"a visible line's step below the last line",
     [](const auto& s) {
         tedit e(s);
         e["gb_lcd"][0] = 8; // HBlank
         e["LY"][0] = 150;
         return e.file();
     },
     "bad value in state: LY"},
    {"a suspended instruction past its last cycle",
     [](const auto& s) {
         tedit e(s);
         e["clkopc"][0] = 9;
         return e.file();
     },
     "bad value in state: clkopc"},
    {"a divider step that is no power of two",
     [](const auto& s) {
         tedit e(s);
         e["gb_timer"][8] = 3, e["gb_timer"][9] = 0;
         return e.file();
     },
     "bad value in state: divider step"},
    {"a cartridge record of the wrong size",
     [](const auto& s) {
         tedit e(s);
         e["mbc_state"].pop_back();
         return e.file();
     },
     "excepted data size 5, wrong size"},
    {"an old fixed-layout file cut short",
     [](const auto&) {
         std::vector<uint8_t> f(5000, 0);
         f[0] = 7;
         std::memcpy(&f[4], "game.gb", 7);
         return f;
     },
     "reached end of file reading an old state"},
};

void PrintTo(const tbadcase& c, std::ostream* os) { *os << c.what; }

class BadStateFile : public ::testing::TestWithParam<tbadcase> {};

TEST_P(BadStateFile, IsRefusedWithItsMessageAndTheMachineRunsOnUnchanged) {
    const tbadcase& c = GetParam();
    const auto rom = game();
    // The bad file is made from a state of another moment, so that anything applied would show.
    tmachinerun earlier(rom);
    earlier.run(20);
    const std::vector<uint8_t> bad = c.make(earlier.save());

    tmachinerun tried(rom), untouched(rom);
    tried.run(40);
    untouched.run(40);
    std::string message;
    try {
        const yub::tloadresult r = tried.load(bad);
        EXPECT_EQ(r.result, 3);
        message = r.text;
    } catch (const yub::tstateerror& e) {
        message = e.what();
    }
    EXPECT_EQ(message, c.message);
    tried.run(20);
    untouched.run(20);
    tried.finish();
    untouched.finish();
    EXPECT_EQ(registers(tried.gb), registers(untouched.gb));
    EXPECT_TRUE(tried.memory() == untouched.memory());
    EXPECT_EQ(tried.framehashes, untouched.framehashes);
    EXPECT_TRUE(tried.out->samples == untouched.out->samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadStateFile, ::testing::ValuesIn(badcases),
                         [](const auto& info) { return testname(info.param.what); });

// A state without the device records has its LCD step derived from the position in the frame; an
// LY outside that step's lines (line 0 here, LY 150) follows the step, and the LCD counts on from
// there through whole frames instead of past the last line.
TEST(StateLoading, ADerivedLcdStepBringsLyIntoItsLines) {
    const auto rom = game();
    tmachinerun saver(rom), loaded(rom);
    saver.run(20);
    tedit e(saver.save());
    std::erase_if(e.chunks, [](const auto& c) { return c.first.rfind("gb_", 0) == 0; });
    e["lcdpos"] = {76, 0, 0, 0};
    e["LY"][0] = 150;
    ASSERT_EQ(loaded.load(e.file()).result, 0);
    EXPECT_EQ(loaded.gb.lcd.LY, 143);
    for (int i = 0; i < 3; ++i) {
        loaded.run(1);
        EXPECT_EQ(loaded.gb.lcd.LY, 144) << "each frame ends where VBlank begins";
    }
}

// Chunks no component knows (a newer writer's, the Super Game Boy's) are skipped.
TEST(StateLoading, SkipsChunksNobodyKnows) {
    const auto rom = game();
    tmachinerun saver(rom), loaded(rom);
    saver.run(30);
    tedit e(saver.save());
    e.chunks.insert(e.chunks.begin() + 5, {"sgb_pal", std::vector<uint8_t>(256, 9)});
    e.chunks.insert(e.chunks.begin() + 6, {"", {1, 2, 3}});
    EXPECT_EQ(loaded.load(e.file()).result, 0);
    EXPECT_EQ(registers(loaded.gb), registers(saver.gb));
}

// The records added later (the serial start, the colour console's spare registers) are optional: a
// state of a writer from before them loads whole and runs on as the saver does.
TEST(StateLoading, AStateWithoutTheLaterRecordsLoadsWhole) {
    const auto rom = game();
    tmachinerun saver(rom), loaded(rom);
    saver.run(30);
    tedit e(saver.save());
    e.drop("gb_serialstart").drop("gb_spareregs");
    ASSERT_EQ(loaded.load(e.file()).result, 0);
    EXPECT_EQ(registers(loaded.gb), registers(saver.gb));
    loaded.run(5);
    saver.run(5);
    EXPECT_EQ(registers(loaded.gb), registers(saver.gb));
    EXPECT_EQ(loaded.gb.clock(), saver.gb.clock());
}

// A state of an older writer carries the registers only: the machine is rebuilt from them.
TEST(StateLoading, AStateWithTheRegistersOnlyIsRebuiltFromThem) {
    const auto rom = game();
    tmachinerun saver(rom), loaded(rom);
    saver.run(30);
    tedit e(saver.save());
    for (const char* n : {"gb_cpu", "gb_model", "gb_speed", "gb_banks", "gb_irq", "gb_timer", "gb_serial",
                          "gb_joypad", "gb_dma", "gb_lcd", "gb_sched", "gb_misc", "r_line", "s_st3",
                          "s_synth", "s_wavehq", "mbc_state", "mbc1_banks"})
        e.drop(n);
    ASSERT_EQ(loaded.load(e.file()).result, 0);
    EXPECT_EQ(registers(loaded.gb), registers(saver.gb));
    EXPECT_EQ(loaded.gb.lcd.LY, saver.gb.lcd.LY);
    EXPECT_EQ(loaded.gb.lcd.lcdstate, saver.gb.lcd.lcdstate);
    // It runs on, its counter in WRAM going up as the saver's does.
    const uint8_t before = loaded.gb.debugread(0xC000);
    loaded.run(5);
    saver.run(5);
    EXPECT_NE(loaded.gb.debugread(0xC000), before);
    EXPECT_EQ(loaded.gb.lcd.LY, saver.gb.lcd.LY);
}

// Without the device records a state taken in the middle of an instruction still finishes it where
// it stopped: restarting it from its opcode would repeat its read and count its cycles twice.
TEST(StateLoading, AStateWithTheRegistersOnlyResumesASuspendedInstruction) {
    struct Case {
        std::vector<uint8_t> loop;
        uint32_t opcode, cycle;
    } cases[] = {
        {{0x34, 0x35, 0x7E, 0x34, 0x00, 0x7E, 0x35}, 0x34, 2}, // INC (HL) between its read and write
        {{0xCB, 0xC6, 0x34, 0xCB, 0x06}, 0xCB, 2},             // a CB instruction before its read
    };
    for (const auto& c : cases) {
        tprogram p;
        p.emit({0x31, 0xFE, 0xFF, 0x21, 0x41, 0xFF});
        const size_t loop = p.here();
        p.code.insert(p.code.end(), c.loop.begin(), c.loop.end());
        p.emit({0x04, 0x78, 0xE0, 0x43});
        p.jrback(loop);
        const auto rom = buildrom(p);
        tmachinerun saver(rom), loaded(rom);
        int frames = 0;
        do saver.run(1);
        while (++frames < 2000 && !(saver.gb.cpu.lastopc == c.opcode && saver.gb.cpu.clkopc == c.cycle));
        ASSERT_EQ(saver.gb.cpu.clkopc, c.cycle) << "the situation never came up";
        tedit e(saver.save());
        for (const char* n : {"gb_cpu", "gb_lcd", "gb_timer", "gb_sched"}) e.drop(n);
        ASSERT_EQ(loaded.load(e.file()).result, 0);
        EXPECT_EQ(loaded.gb.cpu.clkopc, c.cycle);
        EXPECT_EQ(loaded.gb.cpu.PC, saver.gb.cpu.PC);
        EXPECT_EQ(loaded.gb.cpu.memtimereg, saver.gb.cpu.memtimereg);
        EXPECT_EQ(loaded.gb.cpu.cbop, saver.gb.cpu.cbop);
    }
}

} // namespace
