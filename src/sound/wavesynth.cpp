#include "sound/wavesynth.h"
#include "sound/soundtables.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace yub {

namespace {
constexpr uint32_t phasemask = 0x3FFFFFF;
constexpr double unit = 256.0 * tsoundtables::cosscale;
} // namespace

void tgbsoundyub::wavehq::update(tgbsoundyub& s, int levelcode, bool wavechanged, bool levelchanged,
                                 uint64_t cycles) {
    if (wavechanged || levelchanged) {
        if (wavechanged)
            for (int c = 0; c < 4; ++c) built[c] = false, depth[c] = 0;
        code = levelcode;
        valid = levelcode != 0;
        // A game that rewrites wave RAM many times a frame gets the plain levels until it calms
        // down; the transform would otherwise run at every write.
        quickrebuilds = cycles - lastrebuild <= 19999 ? quickrebuilds + 1 : 0;
        lastrebuild = cycles;
        if (quickrebuilds >= 2) {
            ready = false;
        } else if (valid) {
            build(s.wave, levelcode);
        }
    } else if (valid && !ready && cycles - lastrebuild > 19999) {
        lastrebuild = cycles;
        quickrebuilds = 0;
        build(s.wave, code);
    }
}

void tgbsoundyub::wavehq::build(const uint8_t* w, int levelcode) {
    ready = true;
    std::memcpy(source.data(), w, 16);
    shift = 0;
    if (std::memcmp(w, w + 8, 8) == 0) {
        shift = 1;
        if (std::memcmp(w, w + 4, 4) == 0) shift = 2;
    }
    if (built[levelcode]) return;
    const int levelshift = levelcode == 1 ? 0 : levelcode == 2 ? 1 : 2;
    // One period of the reduced waveform, stretched over 32 points.
    std::complex<double> x[32];
    for (int i = 0; i < 32; ++i) {
        const int k = (i >> shift);
        const int nibble = (k & 1) ? w[k >> 1] & 15 : w[k >> 1] >> 4;
        x[i] = double((nibble >> levelshift) * 2 - 15);
    }
    fourier(x, 32);
    dc[levelcode] = int32_t(std::nearbyint(x[0].real() * 256 * tsoundtables::cosscale / 32));
    // Harmonic j of the staircase: the sampled spectrum at j mod 32 under the envelope of a step
    // held for 1/32 of the period. The sign of the envelope beyond 32 and its phase shift cancel,
    // so only the remainder's values are needed.
    const double pi = std::numbers::pi;
    for (int j = 1; j <= harmonics; ++j) {
        const int i = j & 31;
        const double a = std::abs(x[i]) / 256 * std::sin(i * pi / 32) / (j * std::sin(pi / 512));
        const double ph = std::arg(x[i]) - i * pi / 32;
        amp[levelcode][j] = int32_t(std::nearbyint(a * 256));
        phase[levelcode][j] = int32_t(std::lround(ph / (2 * pi) * 32768)) & 0x7FFF;
    }
    std::fill(cache[levelcode].begin(), cache[levelcode].end(), 0);
    depth[levelcode] = 0;
    built[levelcode] = true;
}

void tgbsoundyub::wavehq::savestate(tchunkwriter& w) {
    writefields(w, "s_wavehq", valid, ready, shift, code, evaluations, quickrebuilds, lastrebuild, built[0],
                built[1], built[2], built[3], depth[0], depth[1], depth[2], depth[3], source);
}

void tgbsoundyub::wavehq::loadstate(const tloadstate& c) {
    bool was[4];
    int grown[4];
    int sh = 0;
    readfields(c, valid, ready, sh, code, evaluations, quickrebuilds, lastrebuild, was[0], was[1], was[2],
               was[3], grown[0], grown[1], grown[2], grown[3], source);
    code &= 3;
    evaluations = std::clamp(evaluations, 0, 1023);
    const std::array<uint8_t, 16> from = source;
    for (int k = 0; k < 4; ++k) {
        built[k] = false;
        depth[k] = 0;
        if (!was[k] || k == 0) continue;
        build(from.data(), k);
        while (depth[k] < std::clamp(grown[k], 0, rows - 1)) grow(k);
    }
    shift = std::clamp(sh, 0, 2);
}

void tgbsoundyub::wavehq::grow(int c) {
    if (!built[c] || depth[c] >= rows - 1) return;
    const auto& cosine = soundtables().cosine;
    const int32_t* from = cache[c].data() + size_t(depth[c]) * (points + 1);
    int32_t* to = cache[c].data() + size_t(depth[c] + 1) * (points + 1);
    for (int pt = 0; pt <= points; ++pt) {
        int64_t v = from[pt];
        const uint32_t theta = uint32_t(pt % points) * (32768 / points);
        for (int j = 16 * depth[c] + 1; j <= 16 * (depth[c] + 1); ++j)
            v += int64_t(amp[c][j]) * cosine[(theta * j + uint32_t(phase[c][j])) & 0x7FFF];
        to[pt] = int32_t(v);
    }
    ++depth[c];
}

void tgbsoundyub::wavehq::value(tgbsoundyub& s, int32_t& l, int32_t& r) {
    const tsynthblock& b = s.blk[2];
    if (!b.hassignal) {
        l = s.mid[2][0];
        r = s.mid[2][1];
        return;
    }
    if (!valid) {
        l = b.left[31];
        r = b.right[31];
        return;
    }
    auto plain = [&] {
        const uint32_t k = b.phase >> 21;
        l = b.left[k];
        r = b.right[k];
    };
    if (b.step == 0 || !ready || !built[code]) return plain();
    const uint64_t scaled = uint64_t(b.step) << shift;
    double u;
    if (scaled >= phasemask) {
        u = dc[code] / unit;
    } else {
        const int k = int(std::min<uint64_t>(harmonics, 0x2000000 / scaled));
        if (k >= harmonics) return plain();
        const int want = k >> 4;
        if (s.ch3cachecap && !s.wavfileactive && want - depth[code] > 8) return plain();
        const int row = std::min(want, depth[code]);
        const uint32_t p = uint32_t((uint64_t(b.phase) << shift) & phasemask);
        const int32_t* c = cache[code].data() + size_t(row) * (points + 1);
        const uint32_t pt = p >> 17, fr = (p >> 12) & 31;
        int64_t v = c[pt] + (int64_t(c[pt + 1] - c[pt]) * fr) / 32;
        const uint32_t theta = p >> 11;
        const auto& cosine = soundtables().cosine;
        for (int j = 16 * row + 1; j <= k; ++j)
            v += int64_t(amp[code][j]) * cosine[(theta * uint32_t(j) + uint32_t(phase[code][j])) & 0x7FFF];
        u = double(dc[code] + v) / unit;
    }
    l = int32_t(s.half[2][0] * u + s.mid[2][0]);
    r = int32_t(s.half[2][1] * u + s.mid[2][1]);
    if (++evaluations >= 1024) {
        evaluations = 0;
        grow(code);
    }
}

} // namespace yub
