/*
 * Decides whether a test program passed, with one function for each way such programs report their
 * result. Most work on a parsed HeadlessOutput, while judge_sram reads a memory dump and its
 * references from disk. Each checks first that the evidence is there at all, and a pass needs a
 * positive sign, so missing output counts as a failure with its own reason. The outcome is always
 * pass or fail here, never skip. The text helpers pick the most telling log line and cut it to
 * table size.
 */
#include "judges.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace yub::conf {

namespace {

std::string hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// %g drops trailing zeros, so 10.0 reads "10 s" and 2.5 reads "2.5 s".
std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", s);
    return buf;
}

// The last line of a log that has any text on it, trimmed.
std::string last_line(std::string_view text) {
    size_t end = text.size();
    // Walks backwards, with end just past the line under test. For "ok\n" the first round sees the
    // empty piece after the newline, the second finds "ok".
    while (end > 0) {
        size_t nl = text.rfind('\n', end - 1);
        size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
        auto line = text.substr(begin, end - begin);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (!line.empty()) return std::string(line);
        if (nl == std::string_view::npos) break;
        end = nl;
    }
    return {};
}

// The log line that holds word, or the last line when none does.
std::string line_with(std::string_view text, std::string_view word) {
    // Takes the last occurrence of word. Passing the single line on to last_line serves only to
    // trim it.
    size_t at = text.rfind(word);
    if (at == std::string_view::npos) return last_line(text);
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    size_t end = text.find('\n', at);
    return last_line(
        text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

bool read_bytes(const std::filesystem::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

} // namespace

std::string short_text(std::string_view text, size_t max) {
    std::string out;
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and be blanked.
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    // The dots count towards max, so at 100 the text keeps 97 characters. max must be at least 3.
    if (out.size() > max) out = out.substr(0, max - 3) + "...";
    return out;
}

Verdict judge_serial(const HeadlessOutput& out, double seconds) {
    // An absent line means the output lacks the report; an empty text, handled further down, means
    // the program sent nothing.
    if (!out.serial) return {Outcome::fail, "no serial line in the output"};
    const std::string& text = *out.serial;
    // A failing log can mention earlier passes, so failure wins.
    for (const char* word : {"Failed", "Error"})
        if (text.find(word) != std::string::npos) return {Outcome::fail, short_text(line_with(text, word))};
    if (text.find("Passed") != std::string::npos) return {Outcome::pass, "Passed"};
    if (text.empty()) return {Outcome::fail, "no serial output within " + seconds_text(seconds)};
    // The last log line shows how far the program got.
    return {Outcome::fail, short_text("no verdict within " + seconds_text(seconds) + ": " + last_line(text))};
}

// False also when no peek covers one of the three addresses.
bool a000_has_signature(const HeadlessOutput& out) {
    auto b1 = out.byte_at(0xA001), b2 = out.byte_at(0xA002), b3 = out.byte_at(0xA003);
    return b1 && b2 && b3 && *b1 == 0xDE && *b2 == 0xB0 && *b3 == 0x61;
}

Verdict judge_a000(const HeadlessOutput& out) {
    auto code = out.byte_at(0xA000);
    if (!code) return {Outcome::fail, "no peek of A000 in the output"};
    // Has to come before the code is looked at: memory the program never wrote may hold 00 at
    // A000, which would otherwise read as a pass.
    if (!a000_has_signature(out))
        return {Outcome::fail, "no result block at A000 (signature DE B0 61 missing)"};
    std::string log;
    for (uint8_t b : out.bytes_from(0xA004)) {
        // The log ends at its first zero byte, or where the peek ends if there is none.
        if (b == 0) break;
        log += char(b);
    }
    if (*code == 0x80) return {Outcome::fail, short_text("still running at the end: " + last_line(log))};
    if (*code == 0x00) return {Outcome::pass, "Passed"};
    std::string line = last_line(log);
    // The code is shown in decimal, so 0x10 appears as "code 16".
    return {Outcome::fail, short_text("code " + std::to_string(*code) + (line.empty() ? "" : ": " + line))};
}

Verdict judge_mooneye(const HeadlessOutput& out, double seconds) {
    // Registers mean something only at the breakpoint; without one, their values at exit are not
    // judged.
    if (!out.breakpoint_pc) return {Outcome::fail, "no LD B,B within " + seconds_text(seconds)};
    if (!out.regs) return {Outcome::fail, "no regs line in the output"};
    const Regs& r = *out.regs;
    // The high byte is the first register of the pair: BC=0305 gives B=3 and C=5.
    const unsigned got[6] = {unsigned(r.bc >> 8),   unsigned(r.bc & 0xFF), unsigned(r.de >> 8),
                             unsigned(r.de & 0xFF), unsigned(r.hl >> 8),   unsigned(r.hl & 0xFF)};
    const unsigned fib[6] = {3, 5, 8, 13, 21, 34};
    // Both flags need all six registers to agree, so a partial match is neither a pass nor a
    // reported failure, and the values are listed instead. That list is in hex, where 13, 21 and
    // 34 read 0D, 15 and 22.
    bool pass = true, failsig = true;
    for (int i = 0; i < 6; ++i) {
        pass = pass && got[i] == fib[i];
        failsig = failsig && got[i] == 0x42;
    }
    if (pass) return {Outcome::pass, "Fibonacci registers"};
    if (failsig) return {Outcome::fail, "failed (B C D E H L = 42)"};
    std::string regs = "B=" + hex2(got[0]) + " C=" + hex2(got[1]) + " D=" + hex2(got[2]) +
                       " E=" + hex2(got[3]) + " H=" + hex2(got[4]) + " L=" + hex2(got[5]);
    return {Outcome::fail, "no signature at LD B,B: " + regs};
}

Verdict judge_ff82(const HeadlessOutput& out) {
    auto result = out.byte_at(0xFF82);
    if (!result) return {Outcome::fail, "no peek of FF82 in the output"};
    if (*result == 0x01) return {Outcome::pass, "FF82=01"};
    auto got = out.byte_at(0xFF80), want = out.byte_at(0xFF81);
    // Stays empty unless both bytes were peeked, and is used only when the program itself reported
    // FF.
    std::string detail = got && want ? " (read " + hex2(*got) + ", expected " + hex2(*want) + ")" : "";
    if (*result == 0xFF) return {Outcome::fail, "FF82=FF" + detail};
    return {Outcome::fail, "no verdict: FF82=" + hex2(*result)};
}

// The first matching reference ends the search with a pass. An unreadable or empty reference fails
// the test at once, without trying those after it. Cartridge RAM beyond the compared length is
// ignored.
Verdict judge_sram(const std::filesystem::path& dump, const std::vector<std::filesystem::path>& refs) {
    std::string ram;
    if (!read_bytes(dump, ram)) return {Outcome::fail, "no cartridge RAM dump written"};
    if (refs.empty()) return {Outcome::fail, "no reference dump"};
    // Of several mismatches the one that agrees longest is the likeliest target.
    std::string reason;
    size_t agreed = 0;
    for (const auto& ref : refs) {
        std::string want;
        const std::string name = ref.filename().string();
        if (!read_bytes(ref, want)) return {Outcome::fail, "cannot read reference " + name};
        // A reference of 32768 bytes is compared over its first 24576, a shorter one in full.
        const size_t n = std::min(want.size(), sram_compare_max);
        if (n == 0) return {Outcome::fail, "empty reference " + name};
        std::string why;
        size_t at;
        // std::mismatch takes no end for its second range, so a RAM dump shorter than n must be
        // kept away from it.
        if (ram.size() < n) {
            at = ram.size();
            why = name + ": RAM shorter than reference (" + std::to_string(ram.size()) + " of " +
                  std::to_string(n) + " bytes)";
        } else {
            at =
                size_t(std::mismatch(want.begin(), want.begin() + long(n), ram.begin()).first - want.begin());
            if (at == n) return {Outcome::pass, "equals " + name};
            size_t differ = 0;
            // Counting can start at the first mismatch, as everything before it is equal.
            for (size_t i = at; i < n; ++i) differ += want[i] != ram[i];
            char where[24];
            // An offset into the dump, not a console address. It stays below 0x6000 because n is
            // capped, so four digits are enough.
            std::snprintf(where, sizeof where, "%04zX", at);
            why = name + ": " + std::to_string(differ) + " bytes differ, first at " + where + " (read " +
                  hex2(uint8_t(ram[at])) + ", expected " + hex2(uint8_t(want[at])) + ")";
        }
        // Strictly greater, so a tie keeps the earlier reference. If one first differs at 0010 and
        // another at 0200, the second is reported.
        if (reason.empty() || at > agreed) reason = why, agreed = at;
    }
    return {Outcome::fail, short_text(reason)};
}

} // namespace yub::conf
