// The renderer with Super Game Boy colouring: each DMG line coloured cell by cell with the palettes
// the attribute map chooses, and the border's non-transparent pixels laid over the picture.
#pragma once
#include "video/gbdrawyub.h"
#include <algorithm>

namespace yub {

class tsgb;

class tgbdrawyubsgb : public tgbdrawyub {
  public:
    bool present() override;
    void drawline(int line) override;
    void blank() override;
    void chooselinedrawer() override;

    // The SGB's screen capture: line drawn again with the DMG routine, whatever the frame skip
    // says, as palette indices 4-7 (BG), 8-11 (window), 12-19 (objects).
    void capturedmgline(uint8_t* out, int line);

    tsgb* sgb = nullptr;
    bool sgbpalchanged = false; // set by setsgbcolor, cleared by the VRAM viewer

  private:
    void drawlinesgb(uint8_t* out, int line);
    void applyoverlay(uint8_t* out, int line, int from, int to);
};

} // namespace yub
