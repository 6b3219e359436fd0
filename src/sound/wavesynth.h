// Band-limited rendering of the wave channel: the Fourier series of the 32-step staircase that
// wave RAM describes, evaluated with as many harmonics as lie below half the sample rate. The
// sum of the first 16 r harmonics is cached at 512 phase points per level code; the cache grows
// by one row every 1024 evaluations, so a game that rewrites wave RAM often does not pay for a
// full table every time.
#pragma once
#include "sound/gbsoundyub.h"
#include <array>
#include <vector>

namespace yub {

struct tgbsoundyub::wavehq {
    static constexpr int harmonics = 255;
    static constexpr int rows = 16;
    static constexpr int points = 512;

    // The caches are allocated once: rebuilding happens while samples are rendered.
    wavehq() {
        for (auto& c : cache) c.assign(size_t(rows) * (points + 1), 0);
    }

    // Rebuilds the harmonic tables when wave RAM or the level code changed (level code 0: the
    // channel is silent or stopped, the tables are invalid).
    void update(tgbsoundyub& s, int code, bool wavechanged, bool levelchanged, uint64_t cycles);
    // The channel's left and right output for the current phase.
    void value(tgbsoundyub& s, int32_t& l, int32_t& r);
    // Save states: the tables are not stored but rebuilt from the wave RAM they were made from, as
    // deep as they had grown, so a loaded state sounds as the running one would have.
    void savestate(tchunkwriter& w);
    void loadstate(const tloadstate& c);

    bool valid = false, ready = false;
    int shift = 0; // wave RAM repeats itself 2^shift times per period
    int code = 0;
    int evaluations = 0;
    int quickrebuilds = 0;
    uint64_t lastrebuild = 0;
    bool built[4] = {};
    int depth[4] = {};
    int32_t dc[4] = {};
    int32_t amp[4][harmonics + 1] = {};
    int32_t phase[4][harmonics + 1] = {};
    std::vector<int32_t> cache[4];
    std::array<uint8_t, 16> source{}; // the wave RAM the tables were built from

  private:
    void build(const uint8_t* wave, int levelcode);
    void grow(int levelcode);
};

} // namespace yub
