/*
 * Computes the waveform tables once and hands out shared references to them. build fills the noise
 * sequences and the cosine table first, then runs fourier over sampled pulses and the 7-bit noise
 * to get their harmonics as scaled integers. The square sums are a second stage with its own
 * first-use trigger: squarerow combines the finished harmonics and cosine entries into partial
 * sums. That stage calls soundtables, so build itself must not call squarerow.
 */
#include "sound/soundtables.h"
#include "sound/soundoutput.h"
#include <array>
#include <cmath>
#include <numbers>

namespace yub {

// The result is not scaled: bin 0 is the plain sum of the samples, so callers divide by the size
// themselves.
void fourier(std::complex<double>* a, size_t n) {
    if (n < 2 || (n & (n - 1)) != 0)
        throw tsounderror("Error in procedure Fourier:  NumSamples=" + std::to_string(n));
    // Puts the samples in bit-reversed order by counting j upwards from its top bit: for n = 8, i
    // = 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once; swapping twice would undo
    // it.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Merges transforms of half the length into longer ones, with w stepping through the roots of
    // unity for the current length.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2 * std::numbers::pi / double(len);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

namespace {

std::vector<uint8_t> lfsr(int bits, int leadin) {
    std::vector<uint8_t> out(size_t(leadin), 0);
    // The register starts with all ones because an all-zero register would feed back zeros
    // forever. Seven bits give 127 steps, so with the lead-in of 8 the table has 135 entries.
    uint32_t r = (1u << bits) - 1;
    for (int i = 0; i < (1 << bits) - 1; ++i) {
        const uint32_t b = (r ^ (r >> 1)) & 1;
        out.push_back(uint8_t(1 - b));
        r = (r >> 1) | (b << (bits - 1));
    }
    return out;
}

tsoundtables build() {
    tsoundtables t;
    t.lfsr7 = lfsr(7, 8);
    t.lfsr15 = lfsr(15, 16);

    // The first quarter is computed, the rest follows by symmetry, so the table is exactly even.
    const int n = tsoundtables::costablesize;
    t.cosine.resize(n);
    for (int k = 0; k <= n / 4; ++k)
        t.cosine[k] =
            int32_t(std::nearbyint(std::cos(2 * std::numbers::pi * k / n) * tsoundtables::cosscale));
    // Each loop reads only entries already filled, so their order matters. Entry 8192 is 0 and
    // entry 16384 is -24576.
    for (int k = n / 4 + 1; k <= n / 2; ++k) t.cosine[k] = -t.cosine[n / 2 - k];
    for (int k = n / 2 + 1; k < n; ++k) t.cosine[k] = t.cosine[n - k];

    // Harmonics of the three pulse widths, taken from a 256-point transform of one period and
    // corrected from the sampled to the continuous pulse. The magnitude loses the sign, which
    // flips at every harmonic that vanishes (the zeros of the pulse's sinc envelope).
    for (int p = 0; p < 3; ++p) {
        const int width = 32 << p;
        std::vector<std::complex<double>> x(256);
        for (int i = 0; i < 256; ++i) x[i] = i < width ? 1.0 : -1.0;
        fourier(x);
        // Stored with the sign reversed: the narrowest pulse is high for 32 of 256 points, its
        // mean is -0.75, and the entry becomes 49152.
        t.squareh[p][0] = int32_t(std::nearbyint(-x[0].real() / 256 * 65536));
        int sign = 1;
        for (int k = 1; k <= tsoundtables::squareharmonics; ++k) {
            const double amp = std::abs(x[k]) / 128 * std::sin(k * std::numbers::pi / 256) /
                               std::sin(std::numbers::pi / 256) / k * 32768;
            const int32_t h = int32_t(std::nearbyint(amp));
            t.squareh[p][k] = h * sign;
            // Rounding turns the tiny residue of the transform into an exact 0, which this test
            // relies on. For the 50 % pulse harmonic 1 is positive, 2 is zero and 3 is negative.
            if (h == 0) sign = -sign;
        }
    }
    // One period of the 7-bit sequence over 4096 points, each step held for 4096/127 points.
    {
        std::vector<std::complex<double>> x(4096);
        // The 8 skips the lead-in; the last point, 4095, reads step 126, the end of the period.
        for (int i = 0; i < 4096; ++i) x[i] = t.lfsr7[8 + i * 127 / 4096] ? 1.0 : -1.0;
        fourier(x);
        // Already carries the cosine table's scale, so it can be added directly to sums of
        // amplitude times cosine entry.
        t.noisedc = int32_t(std::nearbyint(x[0].real() / 4096 * 512 * tsoundtables::cosscale));
        t.noiseamp.assign(tsoundtables::noiseharmonics + 1, 0);
        t.noisephase.assign(tsoundtables::noiseharmonics + 1, 0);
        for (int k = 1; k <= tsoundtables::noiseharmonics; ++k) {
            t.noiseamp[k] = int32_t(std::nearbyint(2 * std::abs(x[k]) / 4096 * 512));
            // The mask wraps negative angles into the table's range: -90 degrees is -8192 and
            // becomes 24576.
            t.noisephase[k] = int32_t(std::lround(std::arg(x[k]) / (2 * std::numbers::pi) * 32768)) & 0x7FFF;
        }
    }
    return t;
}

} // namespace

const tsoundtables& soundtables() {
    static const tsoundtables tables = build();
    return tables;
}

namespace {
// acc carries over from row to row, so row g holds harmonics 1 to 16g, and row 0 stays zero. The
// DC term is not included.
std::array<std::vector<int32_t>, 3> buildsquaresums(const tsoundtables& t) {
    std::array<std::vector<int32_t>, 3> out;
    const int n = tsoundtables::costablesize;
    for (int p = 0; p < 3; ++p) {
        auto& sums = out[size_t(p)];
        sums.assign(size_t(tsoundtables::squarerows) * tsoundtables::squarepoints, 0);
        for (int pt = 0; pt < tsoundtables::squarepoints; ++pt) {
            int64_t acc = 0;
            for (int g = 1; g < tsoundtables::squarerows; ++g) {
                for (int k = 16 * (g - 1) + 1; k <= 16 * g; ++k)
                    acc += int64_t(t.squareh[p][k]) * t.cosine[(k * pt * 4) & (n - 1)];
                sums[size_t(g) * tsoundtables::squarepoints + pt] = int32_t(acc);
            }
        }
    }
    return out;
}
} // namespace

// Neither index is checked: pulse must be 0-2 and row 0-8. The returned 8192 values stay valid for
// the rest of the program.
const int32_t* tsoundtables::squarerow(int pulse, int row) const {
    static const std::array<std::vector<int32_t>, 3> sums = buildsquaresums(soundtables());
    return sums[size_t(pulse)].data() + size_t(row) * squarepoints;
}

} // namespace yub
