// Judges: each turns what yub-headless printed into a verdict by one test family's pass protocol.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "headless_output.h"

namespace yub::conf {

enum class Outcome { pass, fail, skip };

struct Verdict {
    Outcome outcome = Outcome::fail;
    std::string reason; // short, one line
};

// Text written to the serial port: "Passed" passes, "Failed" or "Error" fails; neither within the
// run means the program never finished.
Verdict judge_serial(const HeadlessOutput& out, double seconds);

// The result block in cartridge RAM at 0xA000: valid once 0xA001-0xA003 hold DE B0 61; 0xA000 is
// 0x80 while running, 0x00 on pass, another value is the failure code; text log from 0xA004.
bool a000_has_signature(const HeadlessOutput& out);
Verdict judge_a000(const HeadlessOutput& out);

// Registers at the first LD B,B: B C D E H L = 3 5 8 13 21 34 passes, all 0x42 fails.
Verdict judge_mooneye(const HeadlessOutput& out, double seconds);

// High RAM 0xFF82 after a short run: 0x01 passes, 0xFF fails; 0xFF80 and 0xFF81 hold the value
// read and the one expected.
Verdict judge_ff82(const HeadlessOutput& out);

// Cartridge RAM as a battery file holds it (the file yub-headless --dump-sram wrote), against dumps
// from real consoles: passes when its first bytes equal any reference, each compared over its own
// length but at most sram_compare_max bytes.
inline constexpr size_t sram_compare_max = 24 * 1024;
Verdict judge_sram(const std::filesystem::path& dump, const std::vector<std::filesystem::path>& refs);

// A reason shortened to fit a table cell, control characters shown as blanks.
std::string short_text(std::string_view text, size_t max = 100);

} // namespace yub::conf
