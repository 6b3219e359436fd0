// Tables shared by every sound unit: the LFSR output sequences, the cosine table and the
// band-limited square waves used by the high quality rendering, plus the FFT that builds them.
#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace yub {

// In-place radix-2 FFT (forward, e^-i convention). Sizes that are not a power of two of at
// least 2 raise "Error in procedure Fourier:  NumSamples=" with the size.
void fourier(std::complex<double>* data, size_t n);
inline void fourier(std::vector<std::complex<double>>& data) { fourier(data.data(), data.size()); }

struct tsoundtables {
    static constexpr int costablesize = 32768;
    static constexpr int cosscale = 24576;
    static constexpr int squarepoints = 8192;
    static constexpr int squarerows = 9; // rows of 0, 16, ... 128 harmonics
    static constexpr int squareharmonics = 128;

    // The output of the 7-bit and 15-bit generators, after their lead-in of 8 or 16 zeros.
    std::vector<uint8_t> lfsr7, lfsr15;
    // cos(2 pi k / 32768) * 24576.
    std::vector<int32_t> cosine;
    // Per pulse (12.5 %, 25 %, 50 %): harmonic amplitudes h[0..128] (h[0] is the DC term).
    int32_t squareh[3][squareharmonics + 1] = {};

    // The 7-bit noise sequence as +1/-1 steps, as a Fourier series over one period of 127 steps:
    // DC and harmonics 1-2047 in units of 1/512 (amplitude) and cosine-table offsets (phase).
    static constexpr int noiseharmonics = 2047;
    int32_t noisedc = 0;
    std::vector<int32_t> noiseamp, noisephase;

    // The partial sums of the pulse's first 16 row harmonics at 8192 phase points, rows 0-8. Built
    // on first use: only the high quality rendering reads them, and they take milliseconds.
    const int32_t* squarerow(int pulse, int row) const;
};

// Built on first use; read-only afterwards.
const tsoundtables& soundtables();

} // namespace yub
