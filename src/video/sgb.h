// The Super Game Boy: command packets sent bit by bit through P1, the palettes and attribute maps
// they set, the VRAM transfers that capture the screen, the 256 x 224 border and the multi-player
// joypads. One object per machine; the renderer `tgbdrawyubsgb` colours the game's lines from it.
#pragma once
#include "core/sgbseam.h"
#include "video/borderpicture.h"
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace yub {

class tgbdrawyubsgb;
class tgfxoutpal;

// SGB command numbers (first packet byte >> 3).
enum : uint8_t {
    sgb_pal01 = 0x00,
    sgb_pal23 = 0x01,
    sgb_pal03 = 0x02,
    sgb_pal12 = 0x03,
    sgb_attr_blk = 0x04,
    sgb_attr_lin = 0x05,
    sgb_attr_div = 0x06,
    sgb_attr_chr = 0x07,
    sgb_pal_set = 0x0A,
    sgb_pal_trn = 0x0B,
    sgb_mlt_req = 0x11,
    sgb_chr_trn = 0x13,
    sgb_pct_trn = 0x14,
    sgb_attr_trn = 0x15,
    sgb_attr_set = 0x16,
    sgb_mask_en = 0x17,
};

// The transfer a command asked for ("sgb_trn_select").
enum : int32_t { trn_none = 0, trn_chr = 1, trn_pct = 2, trn_pal = 3, trn_attr = 4 };
// The transfer's progress ("sgb_trn_status").
enum : int32_t { trn_idle = 0, trn_requested = 1, trn_capturing = 2 };

// The name of command c for the packet log ("unknown" above 0x19).
const char* sgbcommandname(int command);
// One line of the packet log: for the first packet of a command the packet count, the command
// number and name padded to 14 characters, then the 16 bytes grouped by four.
std::string sgbpacketline(const uint8_t* packet, bool first);

class tsgb : public tsgbseam {
  public:
    tsgb();
    // The renderer that colours the picture (and whose palette output takes the colours).
    void attachrenderer(tgbdrawyubsgb* renderer) { draw = renderer; }

    // tsgbseam
    void joypadwrite(uint8_t newvalue, uint8_t oldvalue) override;
    void linedone(int line) override;
    void sgbreset() override;
    void leavecapture() override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    void finishload(bool keeppalset) override;

    void setmask(int32_t mode);
    // Colours and border drawn again from the state (after commands, a colour scheme change, a
    // state load).
    void sgbrefresh();
    // The DMG colour scheme's BG colours as the SGB's palettes, until a palette command sets them.
    void schemetosgb(const std::array<uint32_t, 4>& bgcolours);
    // Palette entry index (0-127) := 15-bit colour; colour 0 of any palette is colour 0 of all.
    void setsgbcolor(int index, uint16_t colour);
    // 15-bit SGB colour to 0x00BBGGRR.
    static uint32_t sgbcolour(uint16_t c);

    // Executes the command whose packets are in packetdata (for tests: the packets as they would
    // arrive).
    void command();

    // --- what the renderer and the driver read ---
    // Cell (x 0-19, y 0-17) of the attribute map: the palette 0-3.
    int attrcell(int x, int y) const { return (attr[size_t(y * 5 + x / 4)] >> (6 - 2 * (x & 3))) & 3; }
    // Row y (0-17) of the map: 5 bytes of four cells each, the leftmost in the top bits.
    const uint8_t* attrrow(int y) const { return &attr[size_t(y) * 5]; }
    int32_t mask() const { return screenfrozen; }
    bool transferbusy() const { return trnstatus != trn_idle; }
    bool bordered() const { return hasborder; }
    int32_t playermask() const { return joypadmax; }
    // The overlay: the border's non-transparent pixels over the game's area, as palette output
    // indices (0 transparent), and per line whether it has any.
    const uint8_t* overlayline(int line) const { return &overlay[size_t(line) * 160]; }
    bool overlayused(int line) const { return overlayflags[size_t(line)] != 0; }
    // The border picture, 256 x 224, 0x00BBGGRR, and as a border picture with the game at 48, 40.
    const std::vector<uint32_t>& borderpixels() const { return border; }
    tborderpicture borderpicture() const;
    const std::array<uint16_t, 128>& palettes() const { return pal; }

    // Settings the driver sets.
    bool showborder = true; // "Border" 1 or 2 without the debugger screen: the overlay is laid over
    bool nocolours = false; // "SGBnocolors"

    // Hooks: the border changed; a command arrived (its packet count, before it runs).
    std::function<void()> borderchanged;
    std::function<void(int packets, const uint8_t* data)> packetreceived;

  private:
    friend struct tsgbtestaccess;
    // packets
    void packetdone();
    // commands
    void palpair(int a, int b);
    void attrblk();
    void attrlin();
    void attrdiv();
    void attrchr();
    void palset();
    void mltreq();
    void starttransfer(int32_t which, int32_t chrfirst);
    void loadattrfile(int n);
    // attribute maps
    void setcell(int x, int y, int palette);
    void attrrect(int x1, int y1, int x2, int y2, int palette);
    // transfers
    void applytransfer();
    void captureline(int line);
    // border
    void drawborder();

    tgbdrawyubsgb* draw = nullptr;

    // The state, as the save-state chunks hold it.
    std::array<uint8_t, 16> xferdata{};
    int32_t xferoffset = 0;
    int32_t joypadmax = 0, screenfrozen = 0;
    // "sgb_joypad_done": kept in states for their layout; the adapter follows the rises of P15.
    int32_t joypaddone = 0;
    std::array<uint8_t, 8192> chardata{};
    std::array<uint16_t, 1024> pctmap{};
    std::array<uint16_t, 128> pal{};
    std::array<uint16_t, 2048> rampal{};
    int32_t trnstatus = 0, trnselect = 0, chrtrnselect = 0;
    bool hasborder = false;
    std::array<uint8_t, 4050> atf{};
    std::array<uint8_t, 90> attr{};
    bool mltreqdone = false;
    int32_t packetmax = 1, packetcurrent = 0;
    std::array<uint8_t, 112> packetdata{};
    std::array<uint8_t, 4096> vramdata{};
    bool palset_ = false;

    // Derived: colours, border picture, overlay.
    std::array<uint32_t, 128> colours{};
    std::vector<uint32_t> border;
    std::vector<uint8_t> overlay;
    std::array<uint8_t, 144> overlayflags{};
    std::array<uint8_t, 160> captured{};
};

} // namespace yub
