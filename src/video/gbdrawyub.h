// DMG and GBC drawing: whole lines at the end of pixel transfer, from caches of decoded tiles that
// the machine's change notifications keep up to date, with mid-line register writes applied by
// drawing the line in segments.
#pragma once
#include "core/gbdraw.h"
#include "video/gbcolors.h"
#include "video/gfxoutpal.h"
#include <array>
#include <vector>

namespace yub {

class tgbdrawyub : public tgbdraw {
  public:
    tgbdrawyub();
    void linestart(int line) override;
    bool present() override;
    void blank() override;
    void invalidate() override;
    void init() override;
    void framebegin() override;
    void frameend() override { inframe = false; }
    void drawline(int line) override;
    void vramwrite(int bank, int offset) override;
    void oamwrite(int offset) override;
    void palwrite(int index) override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;
    virtual void chooselinedrawer();

    void setdmgcolors();
    void updatecache();

    tgfxoutpal* gfxout = nullptr;
    tgbcolors* colormodel = nullptr; // shared with the owner; a private one when none is given
    // Settings.
    bool lcdcolors = true;    // "LCDcolors": imitate the GBC screen on GBC hardware
    bool spritelimit = true;  // "SpriteLimit": at most 10 sprites per line
    bool sgbnocolors = false; // "SGBnocolors"
    tdmgscheme scheme = defaultdmgscheme();

    // The decoded tile cache (768 tiles of 8 rows of 8 colour numbers), read by the VRAM viewer.
    const uint8_t* tilerow(int tile, int row) const { return &tilecache[size_t(tile * 64 + row * 8)]; }
    // Tile number and row within it of the sprite s on the given line: Y flip, and the second tile of
    // an 8x16 sprite.
    void spritetilerow(const uint8_t* s, int line, int& tile, int& row) const {
        row = line - s[0] + 16;
        if (s[3] & 0x40) row = spriteheight - 1 - row;
        tile = s[2];
        if (spriteheight == 16) tile = (tile & 0xFE) + (row >> 3);
        row &= 7;
    }
    bool linedrawn = false;
    // Every line of a monochrome-mode picture through the dot-by-dot pipeline, also those without
    // mid-line writes: tests compare its pictures with the line routines'.
    bool exactalways = false;

  protected:
    using tlinedrawer = void (tgbdrawyub::*)(uint8_t* out, int line);
    tlinedrawer linedrawer = nullptr;
    void drawlinedmg(uint8_t* out, int line);
    void drawlinegbc(uint8_t* out, int line);
    // The registers the line being drawn uses: the machine's at the start of drawline, stepped
    // through the line's write log segment by segment when the program changed them mid-line.
    uint8_t LCDC = 0, SCY = 0, SCX = 0, BGP = 0;
    // The columns the line routine draws (a segment of a line with mid-line writes).
    int clipstart = 0, clipend = 160;
    bool inframe = false;

  private:
    void decoderowpair(int bank, int index);
    void rebuildsprites();
    void drawsegmented(uint8_t* out, int line);
    void drawexact(uint8_t* out, int line);
    void drawlinedmgremembered(uint8_t* out, int line);
    void drawsegment(uint8_t* out, int line, int a, int b, int& lastlcdc, int& lastbgp);
    void dmgtiles(const uint8_t* map, const uint8_t* table, int trow, int pos, int col, int to);
    void dmgbackground(int line, int from, int to);
    void dmgwindow(int from, int to);
    void dmgsprites(uint8_t* out, int line);
    struct gbctilerun;
    void gbctiles(int line, int from, int to, bool window);
    void gbcsprites(uint8_t* out, int line);
    int windowstart() const;

    std::vector<uint8_t> tilecache;   // 768 x 64
    std::vector<uint32_t> packedrows; // DMG bank 0: 384 x 8 rows x 2 groups, BG table offsets
    std::vector<uint32_t> opaquerun;  // 6144 rows: start in the low half, length in the high half
    std::array<uint32_t, 256> runfromor{};
    bool anytiledirty = true, decodebank1once = true, packedinuse = true;
    std::array<uint8_t, 48> blockdirty{};
    std::array<uint8_t, 3072> rowpairdirty{};

    // Every DMG line drawn without mid-line writes, with what it was drawn from: the registers,
    // window state, the two map rows it reads and counts of tile and sprite decoding. A line whose
    // inputs all match the frame before is copied instead of drawn; most lines of most frames are.
    uint32_t tilegeneration = 1, spritegeneration = 1;
    // What a line's pixels follow from besides its map rows, packed in words: the registers, the
    // window's place, and the tile and sprite generations (the sprite fields zero on a line without
    // sprites). Built in registers and compared whole: a struct filled field by field and read
    // back as words stalls each load on the narrower stores before it.
    using tlinekey = std::array<uint64_t, 3>;
    struct tlinememo {
        tlinekey key{};
        bool valid = false;
        std::array<uint8_t, 32> bgrow{}, winrow{};
        std::array<uint8_t, 160> pixels{};
    };
    std::vector<tlinememo> linememo;

    // DMG palettes.
    std::array<uint8_t, 4> bgindex{};
    // The 4-pixel BG table and its window copy for the current BGP, and the pair built for the BGP
    // before it: palette changes in the middle of a line usually alternate between two values.
    struct tbgtables {
        int bgp = -1;
        bool winvalid = false;
        std::array<uint32_t, 256> bg{}, win{};
    };
    std::array<tbgtables, 2> bgtables{};
    int bgcur = 0;
    std::array<std::array<uint8_t, 4>, 2> objindex{};
    std::array<int, 2> obpbuilt{-1, -1};

    // Sprites.
    int spriteheight = 8, heightlcdc = -1;
    bool anyspritedirty = true;
    std::array<uint8_t, 40> spritedirty{};
    std::array<std::array<uint8_t, 144>, 40> coverage{};
    std::array<uint8_t, 144> hassprite{}, hasprio{};
    std::array<std::array<uint8_t, 40>, 144> gbclist{};
    std::array<uint8_t, 144> gbccount{};
    std::array<std::array<uint8_t, 40>, 4> band{};
    std::array<uint8_t, 4> bandcount{};

    // GBC palettes.
    bool paldirty = true;
    std::array<uint8_t, 64> coldirty{};
    int lowdirty = 64, highdirty = 0;
    std::vector<uint32_t> colortable; // 32768 GBC colours to 0x00BBGGRR
    std::array<uint64_t, 8> paladd{}; // 4 + 4p in every byte

    // Frame and window.
    int32_t winline = -1;
    bool wintriggered = false, winactive = false;
    int32_t effwx = 0;
    int firstwincol = 0;
    bool wx166 = false, wx166state = false, wx166prev = false;

    // Line buffers. BG and window pixels go to bgline at column + 8 so whole tiles can be written
    // past both edges; raw holds their colour numbers for sprite priority, bgprio the GBC BG pixels
    // that stay over sprites.
    std::array<uint8_t, 8 + 160 + 24> bgline{}, raw{}, bgprio{};
    std::array<uint8_t, 160> scratch{};
    bool needraw = false, anybgprio = false;
    std::unique_ptr<tgbcolors> owncolors;
};

} // namespace yub
