// The synthesis: lazy rendering against machine time, both qualities measured by their spectra,
// the wave channel's band-limited series, gain and the allocation-free render path.
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "sound/soundtables.h"
#include "soundfixture.h"
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <unistd.h>
#include <vector>

#include "allocationcount.h"

using namespace yub;

namespace {

// Keeps every stereo 16-bit frame it is given.
struct tcaptureoutput : Tsoundoutput {
    std::vector<int16_t> left, right;
    int writex(const uint8_t* samples, int frames) override {
        for (int i = 0; i < frames; ++i) {
            left.push_back(int16_t(samples[4 * i] | samples[4 * i + 1] << 8));
            right.push_back(int16_t(samples[4 * i + 2] | samples[4 * i + 3] << 8));
        }
        return frames;
    }
};

// A sound unit with its clock and a capturing output.
struct tsynthrig {
    yubtest::tfakeclock clock;
    tgbsoundyub s;
    tcaptureoutput out;
    tmodelstate model; // the machine's model flags, which the unit reads

    void start(bool hq, double rate = 44100) {
        clock.attach(s);
        s.model = &model;
        s.reset();
        s.highquality = hq;
        s.pagesahead = 0;
        out.samplerate = rate;
        out.bytespersample = 2;
        out.channels = 2;
        out.pagesize = 512;
        s.output = &out;
        s.setup();
        out.left.reserve(1 << 17);
        out.right.reserve(1 << 17);
    }
    // Moves machine time on, rendering as the frame sequencer would (every 4096 units).
    void run(uint32_t units) {
        while (units > 0) {
            const uint32_t d = std::min<uint32_t>(units, 4096);
            clock.time += d;
            units -= d;
            s.catchup(false);
        }
    }
    // Levels leave headroom for the overshoot of band-limited edges, which would otherwise clip.
    void squaretone(int frequency, int duty) {
        s.writereg(0x24, 0x33);
        s.writereg(0x25, 0x11);
        s.writereg(0x12, 0xF0);
        s.writereg(0x11, uint8_t(duty << 6));
        s.writereg(0x13, uint8_t(frequency));
        s.writereg(0x14, uint8_t(0x80 | (frequency >> 8)));
    }
    void wavetone(int frequency, const uint8_t (&wave)[16]) {
        s.writereg(0x24, 0x33);
        s.writereg(0x25, 0x44);
        for (int i = 0; i < 16; ++i) s.writewave(i, wave[i]);
        s.writereg(0x1A, 0x80);
        s.writereg(0x1C, 0x20);
        s.writereg(0x1D, uint8_t(frequency));
        s.writereg(0x1E, uint8_t(0x80 | (frequency >> 8)));
    }
};

struct Synth : ::testing::Test, tsynthrig {};

// Largest spectral component that is not a harmonic of f0 (nor DC), relative to the
// fundamental, in dB. A Blackman-Harris window keeps the leakage of the true harmonics below
// the levels measured here.
double aliaslevel(const std::vector<int16_t>& x, double f0, double rate) {
    const size_t n = 16384, skip = 4096;
    EXPECT_GE(x.size(), n + skip);
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * double(i) / double(n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[skip + i] * w;
    }
    fourier(a);
    auto mag = [&](size_t k) { return std::abs(a[k]); };
    const double binhz = rate / double(n);
    const size_t fundamental = size_t(std::lround(f0 / binhz));
    double peak = 0;
    for (size_t k = fundamental - 3; k <= fundamental + 3; ++k) peak = std::max(peak, mag(k));
    double worst = 0;
    for (size_t k = 8; k < n / 2; ++k) {
        const double f = double(k) * binhz;
        const double h = std::round(f / f0);
        if (h >= 1 && std::abs(f - h * f0) < 6 * binhz) continue;
        worst = std::max(worst, mag(k));
    }
    return 20 * std::log10(worst / peak);
}

TEST(SoundTables, FourierRejectsSizesThatAreNotPowersOfTwo) {
    for (size_t n : {0, 1, 3, 12, 100}) {
        std::vector<std::complex<double>> v(n);
        try {
            fourier(v);
            ADD_FAILURE() << n;
        } catch (const tsounderror& e) {
            EXPECT_EQ(std::string(e.what()), "Error in procedure Fourier:  NumSamples=" + std::to_string(n));
        }
    }
}

TEST(SoundTables, FourierFindsASinglePeak) {
    std::vector<std::complex<double>> v(64);
    for (size_t i = 0; i < 64; ++i) v[i] = std::cos(2 * std::numbers::pi * 5 * double(i) / 64);
    fourier(v);
    EXPECT_NEAR(std::abs(v[5]), 32, 1e-9);
    EXPECT_NEAR(std::abs(v[59]), 32, 1e-9);
    EXPECT_NEAR(std::abs(v[6]), 0, 1e-9);
}

TEST(SoundTables, LfsrSequencesHaveFullPeriodAfterLeadIn) {
    const auto& t = soundtables();
    ASSERT_EQ(t.lfsr7.size(), 8u + 127);
    ASSERT_EQ(t.lfsr15.size(), 16u + 32767);
    // A maximal-length sequence has one more 1 than 0 (here the output is inverted).
    EXPECT_EQ(std::count(t.lfsr7.begin() + 8, t.lfsr7.end(), 1), 63);
    EXPECT_EQ(std::count(t.lfsr15.begin() + 16, t.lfsr15.end(), 1), 16383);
}

TEST(SoundTables, SquareHarmonicsMatchThePulseSeries) {
    const auto& t = soundtables();
    // 50 %: 4/(pi k) for odd k with alternating sign, nothing for even k; DC 0.
    EXPECT_EQ(t.squareh[2][0], 0);
    EXPECT_NEAR(t.squareh[2][1], 4 / std::numbers::pi * 32768, 2);
    EXPECT_EQ(t.squareh[2][2], 0);
    EXPECT_NEAR(t.squareh[2][3], -4 / (3 * std::numbers::pi) * 32768, 2);
    // 12.5 %: DC -0.75, first zero at the 8th harmonic, sign flips after it.
    EXPECT_EQ(t.squareh[0][0], 49152);
    EXPECT_EQ(t.squareh[0][8], 0);
    EXPECT_GT(t.squareh[0][7], 0);
    EXPECT_LT(t.squareh[0][9], 0);
}

TEST_F(Synth, MasterVolumeGain) {
    // The top steps are bounded where the DC filter's state would overflow with four loud channels.
    const std::pair<int, int32_t> cases[] = {{0, 0},     {50, 10},    {90, 256},
                                             {98, 6406}, {99, 16384}, {100, 16384}};
    for (auto [v, g] : cases) {
        s.setmastervolume(v);
        EXPECT_EQ(s.gain, g) << v;
    }
}

TEST_F(Synth, RendersExactlyTheEmulatedTime) {
    for (double rate : {44100.0, 48000.0, 22050.0}) {
        out.left.clear();
        start(true, rate);
        squaretone(0x700, 2);
        const uint32_t units = 2097152 / 3 + 12345;
        run(units);
        s.finish();
        EXPECT_NEAR(double(out.left.size()), units * rate / 2097152, 1.0) << rate;
    }
}

// A clock that steps back (a loaded state of another moment) renders nothing for the step, instead of
// taking it for most of the clock's range: before, a game that did so wrote 45 million samples in
// 700 frames.
TEST_F(Synth, AClockThatStepsBackRendersNothingForTheStep) {
    start(true);
    squaretone(0x700, 2);
    run(20000);
    clock.time -= 5000;
    s.catchup(false);
    run(20000);
    s.finish();
    EXPECT_NEAR(double(out.left.size()), 40000 * 44100 / 2097152.0, 2.0);
}

TEST_F(Synth, TimeWithoutAnOutputIsDropped) {
    clock.attach(s);
    s.reset();
    s.setup(); // no output: time is only counted
    for (int i = 0; i < 40; ++i) {
        clock.time += 0x7000000; // more than 2^31 units in all
        s.catchup(false);
    }
    EXPECT_LE(s.pendingcycles, 0x40001);
    out.samplerate = 44100;
    out.bytespersample = 2;
    out.channels = 2;
    out.pagesize = 512;
    s.pagesahead = 0;
    s.output = &out;
    s.setup();
    run(20000);
    s.finish();
    EXPECT_NEAR(double(out.left.size()), 20000 * 44100 / 2097152.0, 1.0);
}

TEST_F(Synth, EachChannelCanGoToItsOwnFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("yub-outchan-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    s.outchan = true;
    s.recordprefix = (dir / "rec").string();
    start(false);
    squaretone(0x700, 2); // channel 1 only
    run(2097152 / 10);
    s.finish();
    const size_t frames = out.left.size();
    s.output = nullptr;
    s.setup(); // closes the channel files
    for (int c = 1; c <= 4; ++c) {
        std::ifstream f(dir / ("rec-" + std::to_string(c) + ".wav"), std::ios::binary);
        std::vector<uint8_t> b{std::istreambuf_iterator<char>(f), {}};
        ASSERT_EQ(b.size(), 46 + frames * 4) << c;
        int peak = 0;
        for (size_t i = 46; i + 1 < b.size(); i += 2)
            peak = std::max(peak, std::abs(int(int16_t(b[i] | b[i + 1] << 8))));
        if (c == 1)
            EXPECT_GT(peak, 1000);
        else
            EXPECT_EQ(peak, 0) << "channel " << c << " played nothing";
    }
    fs::remove_all(dir);
}

TEST_F(Synth, StandardQualityAliasesHighSquare) {
    start(false);
    squaretone(2020, 2); // 4681 Hz: its 5th harmonic and up fold back below half the rate
    run(2097152 / 2);
    const double db = aliaslevel(out.left, 131072.0 / 28, 44100);
    EXPECT_GT(db, -30) << "standard quality point-samples, so aliases are expected to be strong";
    std::printf("square 4681 Hz, standard: strongest alias %.1f dB\n", db);
}

TEST_F(Synth, HighQualityKeepsSquareAliasesFarDown) {
    start(true);
    squaretone(2020, 2);
    run(2097152 / 2);
    const double db = aliaslevel(out.left, 131072.0 / 28, 44100);
    EXPECT_LT(db, -60);
    std::printf("square 4681 Hz, high quality: strongest alias %.1f dB\n", db);
}

TEST_F(Synth, HighQualityNarrowPulseAt48k) {
    start(true, 48000);
    squaretone(1990, 0); // 2260 Hz, 12.5 %
    run(2097152 / 2);
    const double db = aliaslevel(out.left, 131072.0 / 58, 48000);
    EXPECT_LT(db, -60);
}

const uint8_t sawtooth[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t ramp[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                          0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST_F(Synth, WaveChannelQualities) {
    // 2048 Hz with a repeated sawtooth: the period halves, so the tone is 4096 Hz.
    for (bool hq : {false, true}) {
        out.left.clear();
        start(hq);
        wavetone(2016, sawtooth);
        run(2097152 / 2);
        const double db = aliaslevel(out.left, 4096, 44100);
        if (hq)
            EXPECT_LT(db, -60);
        else
            EXPECT_GT(db, -30);
        std::printf("wave 4096 Hz, %s: strongest alias %.1f dB\n", hq ? "high quality" : "standard", db);
    }
}

TEST_F(Synth, SevenBitNoiseQualities) {
    // The 7-bit sequence clocked at 524288 Hz repeats at 4128 Hz: a tone with 127-step colour.
    const double f0 = 524288.0 / 127;
    for (bool hq : {false, true}) {
        out.left.clear();
        start(hq);
        s.writereg(0x24, 0x33);
        s.writereg(0x25, 0x88);
        s.writereg(0x21, 0xF0);
        s.writereg(0x22, 0x08);
        s.writereg(0x23, 0x80);
        run(2097152 / 2);
        const double db = aliaslevel(out.left, f0, 44100);
        if (hq)
            EXPECT_LT(db, -60);
        else
            EXPECT_GT(db, -40);
        std::printf("7-bit noise 4128 Hz, %s: strongest alias %.1f dB\n", hq ? "high quality" : "standard",
                    db);
    }
}

TEST_F(Synth, HighQualityWaveFollowsTheStaircase) {
    // At 220 Hz the band-limited series and the point-sampled staircase describe the same wave.
    std::vector<int16_t> plain, smooth;
    for (bool hq : {false, true}) {
        out.left.clear();
        start(hq);
        wavetone(1750, ramp);
        run(2097152 / 4);
        (hq ? smooth : plain) = out.left;
    }
    ASSERT_EQ(plain.size(), smooth.size());
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 2000; i < plain.size(); ++i) {
        sxy += double(plain[i]) * smooth[i];
        sxx += double(plain[i]) * plain[i];
        syy += double(smooth[i]) * smooth[i];
    }
    EXPECT_GT(sxy / std::sqrt(sxx * syy), 0.97);
}

TEST_F(Synth, RepeatedWaveBytesAboveNyquistRenderAsConstantInHighQuality) {
    // 16 equal bytes alternate between two levels at 16 times the channel's 8192 Hz: far above
    // half the rate. Point sampling folds that down into audible noise; the band-limited series
    // keeps only its DC.
    const uint8_t equal[16] = {0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A,
                               0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A, 0x7A};
    for (bool hq : {false, true}) {
        out.left.clear();
        start(hq);
        wavetone(2040, equal);
        run(2097152 / 8);
        int maxstep = 0;
        for (size_t i = 100; i < out.left.size(); ++i)
            maxstep = std::max(maxstep, std::abs(out.left[i] - out.left[i - 1]));
        if (hq)
            EXPECT_LE(maxstep, 30) << "only the DC filter's slow decay may move the output";
        else
            EXPECT_GT(maxstep, 300);
    }
}

TEST_F(Synth, IdleDacHoldsItsLevelAndDacOffGivesNothing) {
    start(false);
    s.writereg(0x25, 0x22);
    s.writereg(0x17, 0xF0);
    s.writereg(0x19, 0x80);
    s.writereg(0x17, 0x08); // DAC stays on (bit 3), channel keeps playing at volume 0
    s.catchup(false);
    clock.time += 100;
    s.catchup(false);
    EXPECT_EQ(s.blk[1].left[0], -15 * 256 * 8);
    s.writereg(0x17, 0x00); // DAC off
    clock.time += 100;
    s.catchup(false);
    EXPECT_EQ(s.blk[1].left[0], 0);
}

// Silent stretches take a shortcut; it must leave the same samples and the same phases behind as
// the full loop, including while the DC filter settles after a level change.
TEST(SynthPaths, ConstantStretchesRenderAsTheFullLoopDoes) {
    for (bool hq : {false, true}) {
        std::vector<int16_t> result[2][2];
        for (bool shortcut : {false, true}) {
            tsynthrig r;
            r.s.constantpath = shortcut;
            r.start(hq);
            r.s.writereg(0x25, 0x22);
            r.s.writereg(0x17, 0x80); // DAC on at volume 8 without a trigger: an idle level
            r.run(30000);
            r.squaretone(1800, 1);
            r.run(50000);
            r.s.writereg(0x12, 0x08); // channel 1 at volume 0 with its DAC on
            r.run(70000);
            r.s.writereg(0x21, 0xF0); // noise starts
            r.s.writereg(0x23, 0x80);
            r.run(40000);
            r.s.writereg(0x21, 0x00);
            r.run(60000);
            r.squaretone(1500, 2); // the square's phase must have moved on through the silence
            r.run(30000);
            r.s.finish();
            result[shortcut][0] = r.out.left;
            result[shortcut][1] = r.out.right;
        }
        ASSERT_GT(result[0][0].size(), size_t(1000));
        EXPECT_EQ(result[0][0], result[1][0]) << "high quality " << hq;
        EXPECT_EQ(result[0][1], result[1][1]) << "high quality " << hq;
    }
}

TEST_F(Synth, MutedChannelIsSilent) {
    start(false);
    s.mutemask = 1;
    squaretone(0x700, 2);
    run(20000);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.blk[0].left[i], 0);
}

TEST_F(Synth, RenderPathAllocatesNothing) {
    model.gbchw = 1; // wave RAM writes land while the channel plays
    start(true);
    squaretone(1800, 1);
    wavetone(1900, sawtooth);
    run(20000);
    const long before = yubtest::allocationcount();
    for (int i = 0; i < 50; ++i) {
        s.writewave(i & 15, uint8_t(i * 7)); // forces wave table rebuilds
        s.writereg(0x13, uint8_t(i));
        run(30000);
    }
    EXPECT_EQ(yubtest::allocationcount() - before, long(0));
}

} // namespace
