// What the debugger window does to the machine, without the window: which bank each switchable area
// shows, the one memory write of the debugger (ROM image, VRAM, cartridge and work RAM of any bank,
// registers through the bus), moving PC, and the editing commands built on those writes. The view
// texts of the memory, stack and register views are here too, so they can be checked without Qt.
#pragma once
#include "debugger/debuggercore.h"
#include "debugger/listing.h"
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace yub {

class tcartmbcbase;

// The bank the views show in each switchable area.
struct tviewbanks {
    int rom0 = 0; // 0x0000-0x3FFF, only for cartridges whose bank 0 switches
    int rom = 1;
    int vram = 0;
    int cartram = 0;
    bool cartramchosen = false;
    int wram = 1;
};

// The banks the machine had mapped at the last stop.
struct tmappedbanks {
    int rom = 1, rom0 = 0, cartram = 0, wram = 1, vram = 0;
    bool operator==(const tmappedbanks&) const = default;
};

class tdebugedit {
  public:
    explicit tdebugedit(tdebuggercore& core) : core(core), gb(core.gb) {}

    int viewbank(uint16_t address) const;
    // bank -1 changes nothing. True when the shown bank changed.
    bool setviewbank(uint16_t address, int bank);
    // The machine's banks now; the views follow them when they change (true then).
    tmappedbanks mappedbanks() const;
    bool followmappedbanks();

    // A byte as the views show it: the view bank, no side effects.
    uint8_t read(uint16_t address) const {
        return core.debugread(viewbank(address), address, forcememvisible);
    }
    // Whether the views show the address greyed: memory the machine hides right now, while the
    // views are asked to show it anyway.
    bool hidden(uint16_t address) const;

    // The only way the debugger changes memory. Addresses beyond 16 bits and ROM image bytes
    // beyond the image are ignored.
    void debugwrite(uint32_t address, uint8_t value);
    // PC, the core's current instruction and a fresh instruction start there; with a bank, the
    // machine maps that bank at the address.
    void setpc(uint16_t address, int bank);

    // Insert and Delete of the code view: a block from at moves up (down) by one byte, the erase
    // value fills the gap. size 0: the block ends at the first erase byte after a different one.
    // False when nothing was moved.
    bool insertbyte(uint16_t at, uint8_t erase, int size);
    bool deletebyte(uint16_t at, uint8_t erase, int size);
    // Header checksum at 0x014D and global checksum at 0x014E, written as edits. False without a
    // ROM cartridge.
    bool fixchecksums();
    // Bytes as the views read them, from start for size bytes but not past 0xFFFF.
    std::vector<uint8_t> dump(uint16_t start, uint32_t size) const;

    tcartmbcbase* romcart() const;

    tviewbanks banks;
    tmappedbanks mapped;
    bool romchanged = false;
    bool forcememvisible = false;
    // Counts the debugger's writes: the code view rebuilds its lines when it moved.
    uint32_t writecount = 0;
    // A register write asked the machine to stop again before its next instruction (reason
    // NOCAPTION) so the write takes effect with the right timing.
    bool restop = false;

    tdebuggercore& core;
    tgb& gb;

  private:
    int autolength(uint16_t at, uint8_t erase) const;
};

// The memory view's line: 16 bytes from line x 16, hexadecimal and as characters. printable tells
// which bytes the character column may show as themselves.
std::string memoryline(const tlisting& listing, const tdebugedit& edit, int line,
                       const std::array<bool, 256>& printable);
// The printable bytes for a font that shows every character of 32 to 254 but 127.
std::array<bool, 256> defaultprintable();
// The stack view's line: the address and the word there, high byte first.
std::string stackline(const tlisting& listing, const tdebugedit& edit, uint16_t address);
// The register view's eight lines.
std::array<std::string, 8> registerlines(const tgb& gb, uint16_t currentpc, bool lower);
// Units left in the current LCD mode as the register view shows them, none with the LCD off.
std::optional<int32_t> unitsleftinmode(const tgb& gb);

} // namespace yub
