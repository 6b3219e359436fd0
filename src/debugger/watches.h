// Watches: expressions whose values the debugger shows at every stop (and live while the game runs).
//
// A watch is typed as one text:
//   frame_lo, c01f, 0:c01f, scores+7    the byte at an address (a symbol is a variable)
//   frame_count:w                       the little-endian word there
//   scores[8], scores-shadow_map        bytes: a count from an address, or a range
//   (ff44), hl+1, a, ROMBANK            any expression of the evaluator (registers by name)
// optionally followed by a format: ",x" hexadecimal (the default), ",d" decimal, ",s" signed decimal,
// ",a" ASCII (bytes that are not printable as ".").
#pragma once
#include "debugger/expression.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yub {

enum class twatchformat : uint8_t { hex, decimal, signeddecimal, ascii };

struct twatch {
    std::string text; // as typed, the format included
    twatchformat format = twatchformat::hex;
};

// A watch's value now: its text, or the reason there is none.
struct twatchvalue {
    std::string text;
    bool error = false;
};

class twatchlist {
  public:
    // At most this many bytes of a range are shown.
    static constexpr size_t maxbytes = 256;

    // Adds a watch; the text is checked when it is evaluated, so a symbol file loaded later can
    // give it meaning.
    twatch& add(std::string_view text);
    void remove(size_t index);
    void clear() { items_.clear(); }
    // Changes a watch in place (the window's edit).
    void replace(size_t index, std::string_view text);
    const std::vector<twatch>& items() const { return items_; }

    // The value of one watch, read without side effects.
    static twatchvalue value(const twatch& watch, tevalcontext context);
    // "name = value" for each watch, in order.
    std::vector<std::string> lines(tevalcontext context) const;

  private:
    std::vector<twatch> items_;
};

// Splits the format off a watch text.
twatch parsewatch(std::string_view text);

} // namespace yub
