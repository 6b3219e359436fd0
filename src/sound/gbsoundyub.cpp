// Sample rendering: level tables per channel, the lazy catch-up to the machine's time, the page
// buffer and its hand-over to the output.
#include "sound/gbsoundyub.h"
#include "sound/soundoutput.h"
#include "sound/soundtables.h"
#include "sound/wavesynth.h"
#include "sound/wavoutput.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace yub {

namespace {

constexpr uint32_t timemask = 0x7FFFFFFF;
constexpr uint32_t phasemask = 0x3FFFFFF;
constexpr uint32_t steplimitvalue = 0x3FFFFFF;

constexpr int8_t duties[4][8] = {
    {0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0, 1, 1}};
constexpr int usedentries[4] = {8, 8, 32, 2};

// The mix is kept at eight times the output's scale: at the default volume the loudest the four
// channels can swing together (each at level 15, NR50 at its top, after the DC filter) then fits
// the 16-bit range with room for the band-limited edges' overshoot, while the low volumes keep
// the resolution of the gain curve.
constexpr int mixshift = 3;

// One side of a mixed sample, stored as the output format wants it. Sums beyond the 16-bit range
// (volumes above the default) are clipped: wrapping them around would turn a loud passage into
// full-scale noise.
inline int16_t tosample(int32_t v) { return int16_t(std::clamp(v >> mixshift, -32768, 32767)); }

inline uint8_t* store(uint8_t* d, int32_t mixed, bool eightbit) {
    const int32_t v = tosample(mixed);
    if (eightbit) {
        *d++ = uint8_t(((v >> 8) + 128) & 255);
    } else {
        *d++ = uint8_t(v);
        *d++ = uint8_t(v >> 8);
    }
    return d;
}

} // namespace

tgbsoundyub::tgbsoundyub() : wave3(new wavehq) { setrate(44100); }

tgbsoundyub::~tgbsoundyub() {
    closechannelfiles();
    delete wave3;
}

void tgbsoundyub::closechannelfiles() {
    for (int c = 0; c < 4; ++c) {
        delete chanwav[c]; // closing patches the sizes into the header
        chanwav[c] = nullptr;
        chanbuf[c].clear();
        chanbuf[c].shrink_to_fit();
    }
}

void tgbsoundyub::setrate(double r) {
    rate = r;
    cyclespersample = r > 0 ? 2097152.0 / r : 0;
    // Steps at or above the limit cannot be represented below half (high quality) or a quarter
    // (standard) of the sample rate; they render as a constant.
    const uint32_t limit = highquality ? 1u << 25 : 1u << 24;
    for (int f = 0; f < 2048; ++f) {
        if (r <= 0) {
            squaresteps[f] = wavesteps[f] = 0;
            continue;
        }
        const double s = std::nearbyint(131072.0 / (2048 - f) * 67108864.0 / r);
        const uint64_t v = uint64_t(s);
        squaresteps[f] = v >= limit ? steplimitvalue : uint32_t(v);
        wavesteps[f] = (v >> 1) >= limit ? steplimitvalue : uint32_t(v >> 1);
    }
    paramschanged = 1;
}

void tgbsoundyub::setmastervolume(int v) {
    // 100 would divide by zero; it gives the gain of 99, the loudest step before it.
    v = std::clamp(v, 0, 99);
    // The top steps are bounded where the DC filter's state (256 times the mix) would overflow.
    gain = v == 0 ? 0 : std::min(16384, int32_t(41.0 / std::pow((100.0 - v) / 25.0, 2)));
    paramschanged = 1;
}

void tgbsoundyub::reset() {
    tgbsound::reset();
    for (auto& b : blk) b.phase = 0;
    noisepos = 0;
    pendingcycles = 0;
    fraccycles = 0;
    lastclock = now();
}

void tgbsoundyub::trigger(int n) {
    tgbsound::trigger(n);
    if (n == 3)
        noisepos = 0;
    else if (n == 2)
        blk[2].phase = 0;
    else
        blk[n].phase &= 0x3800000; // the duty step goes on, the fraction restarts
}

void tgbsoundyub::wavechanged() {
    tgbsound::wavechanged();
    lastclock = now();
}

// Units from the last catch-up to t. A clock that stepped back (a state from another moment, a
// hostile one) gives nothing, instead of most of the clock's range (about 1024 s of output).
int32_t tgbsoundyub::elapsedsince(uint32_t t) const {
    const uint32_t d = (t - lastclock) & timemask;
    return d >= 0x40000000 ? 0 : int32_t(d);
}

void tgbsoundyub::advanceclock() {
    const uint32_t t = now();
    pendingcycles += elapsedsince(t);
    lastclock = t;
}

void tgbsoundyub::catchup(bool flag) {
    advanceclock();
    if (pendingcycles >= 80) {
        underflows = 0;
        if (output && cyclespersample > 0) {
            fraccycles += pendingcycles;
            const int n = int(fraccycles / cyclespersample);
            processsound(n);
            fraccycles -= n * cyclespersample;
            const int32_t left = int32_t(fraccycles);
            cyclecounter += uint32_t(pendingcycles - left);
            pendingcycles = left;
            fraccycles -= left;
        } else if (pendingcycles > 0x40000) {
            // Without an output time is only counted; setup drops it. Capping it here keeps a long
            // run without sound from overflowing the counter.
            pendingcycles = 0x40001;
        }
    }
    if (flag) paramschanged = 1;
}

void tgbsoundyub::processsound(int n) {
    if (!output || pagesize <= 0) return;
    while (n > 0) {
        const int room = 2 * pagesize - fill;
        if (room < 0) throw tsounderror("processsound samples failed");
        const int m = std::min(n, room);
        synthesize(m, fill);
        fill += m;
        n -= m;
        if (eventmode) break; // the output asks for pages itself; what does not fit is dropped
        if (fill >= pagesize) flushpage();
    }
}

void tgbsoundyub::flushpage() {
    if (!output || pagesize <= 0) return;
    const int fb = outchannels * (eightbit ? 1 : 2);
    if (fill < pagesize) {
        // The output wants more than the emulation produced: fill in ahead of time.
        ++underflows;
        const int missing = pagesize - fill;
        uint8_t* d = buffer.data() + size_t(fill) * fb;
        if (outsilence || silence) {
            std::memset(d, eightbit ? 128 : 0, size_t(missing) * fb);
            for (auto& b : chanbuf)
                if (!b.empty()) std::fill(b.begin() + 2 * fill, b.begin() + 2 * pagesize, int16_t(0));
        } else {
            synthesize(missing, fill);
        }
        fill = pagesize;
    } else {
        underflows = 0;
    }
    outsilence = underflows > 15;
    int taken = output->writex(buffer.data(), pagesize);
    if (wavfileactive || chanwav[0]) taken = pagesize;
    taken = std::clamp(taken, 0, fill);
    std::memmove(buffer.data(), buffer.data() + size_t(taken) * fb, size_t(fill - taken) * fb);
    for (int c = 0; c < 4; ++c) {
        if (!chanwav[c]) continue;
        int16_t* b = chanbuf[c].data();
        chanwav[c]->writex(reinterpret_cast<const uint8_t*>(b), taken);
        std::memmove(b, b + 2 * taken, size_t(fill - taken) * 4);
    }
    fill -= taken;
}

void tgbsoundyub::finish() {
    advanceclock();
    if (output && cyclespersample > 0) {
        fraccycles += pendingcycles;
        const int n = int(fraccycles / cyclespersample);
        processsound(n);
        fraccycles -= n * cyclespersample;
        pendingcycles = 0;
    }
    if (output && fill > 0) output->writex(buffer.data(), fill);
    for (int c = 0; c < 4; ++c)
        if (chanwav[c] && fill > 0)
            chanwav[c]->writex(reinterpret_cast<const uint8_t*>(chanbuf[c].data()), fill);
    fill = 0;
}

void tgbsoundyub::setup() {
    tgbsound::setup();
    lastclock = now();
    closechannelfiles();
    if (!output) {
        setrate(0);
        buffer.clear();
        buffer.shrink_to_fit();
        pagesize = 0;
        fill = 0;
        return;
    }
    eightbit = output->bytespersample == 1;
    outchannels = output->channels;
    setrate(output->samplerate / (speed > 0 ? speed : 1.0));
    rebuildtables();
    pagesize = output->pagesize;
    buffer.assign(size_t(pagesize) * 8, 0);
    if (eventmode)
        output->pagedone = {[](void* obj, Tsoundoutput*) { static_cast<tgbsoundyub*>(obj)->flushpage(); },
                            this};
    else
        output->pagedone = {};
    output->init();
    if (outchan) {
        for (int c = 0; c < 4; ++c) {
            chanbuf[c].assign(size_t(pagesize) * 4, 0);
            chanwav[c] = new Tsoundoutputdiskwav;
            chanwav[c]->filename = recordprefix + "-" + std::to_string(c + 1) + ".wav";
            chanwav[c]->removeifempty = true;
            chanwav[c]->channels = 2;
            chanwav[c]->bytespersample = 2;
            chanwav[c]->samplerate = output->samplerate;
            chanwav[c]->pagesize = pagesize;
            chanwav[c]->init();
        }
        std::memset(chandc, 0, sizeof chandc);
    }
    fill = 0;
    outsilence = true;
    for (int i = 0; i < pagesahead; ++i) flushpage();
}

// The synthesis between samples: phases, the noise position, the filters and the time already
// turned into samples. The band-limited wave tables are rebuilt from wave RAM after a load.
void tgbsoundyub::enumstate(tsoundstatewriter& w) {
    tgbsound::enumstate(w);
    std::array<int32_t, 4 * 67> blocks;
    int32_t* b = blocks.data();
    for (const auto& k : blk) {
        b = std::copy(std::begin(k.left), std::end(k.left), b);
        b = std::copy(std::begin(k.right), std::end(k.right), b);
        *b++ = int32_t(k.phase), *b++ = int32_t(k.step), *b++ = k.hassignal;
    }
    writefields(w, "s_synth", blocks, noiseleadin, noiseperiod, noisepos, noisestepsize,
                tbytes{reinterpret_cast<uint8_t*>(half), sizeof half},
                tbytes{reinterpret_cast<uint8_t*>(mid), sizeof mid}, dc[0], dc[1], lastclock, cyclecounter);
    wave3->savestate(w);
}

bool tgbsoundyub::loadchunk(const std::string& name, const uint8_t* data, size_t size) {
    if (name == "s_wavehq") {
        wave3->loadstate(tloadstate(tchunk{name, data, size}));
        wavehqseen = true;
        return true;
    }
    if (name == "_BEGIN") wavehqseen = false;
    if (name == "_END") {
        if (!wavehqseen) wavechangedflag = 1; // tables from the loaded wave RAM
        // The time not yet turned into samples lies before now (long before it after a STOP); a time
        // after now would count as most of the clock's range.
        if (((now() - lastclock) & timemask) >= 0x40000000) lastclock = now();
    }
    if (name != "s_synth") return tgbsound::loadchunk(name, data, size);
    std::array<int32_t, 4 * 67> blocks;
    int32_t leadin = 0, period = 0;
    readfields(tloadstate(tchunk{name, data, size}), blocks, leadin, period, noisepos, noisestepsize,
               tbytes{reinterpret_cast<uint8_t*>(half), sizeof half},
               tbytes{reinterpret_cast<uint8_t*>(mid), sizeof mid}, dc[0], dc[1], lastclock, cyclecounter);
    const int32_t* b = blocks.data();
    for (auto& k : blk) {
        std::copy(b, b + 32, k.left), b += 32;
        std::copy(b, b + 32, k.right), b += 32;
        k.phase = uint32_t(*b++) & 0x3FFFFFF, k.step = uint32_t(*b++), k.hassignal = *b++;
    }
    // The noise position indexes its table: only the two shift-register lengths exist.
    const bool wide = period == 32767;
    noiseperiod = wide ? 32767 : 127;
    noiseleadin = wide ? 16 : 8;
    noisetable = wide ? soundtables().lfsr15.data() : soundtables().lfsr7.data();
    noisepos %= uint32_t(noiseperiod + noiseleadin) * 32768;
    lastclock &= timemask;
    return true;
}

void tgbsoundyub::rebuildtables() {
    paramschanged = 0;
    if (!power || (speedstate->STOP && !model->gbchw)) {
        for (auto& b : blk) {
            std::memset(b.left, 0, sizeof b.left);
            std::memset(b.right, 0, sizeof b.right);
            b.step = 0;
            b.hassignal = 0;
        }
        std::memset(half, 0, sizeof half);
        std::memset(mid, 0, sizeof mid);
        noiseperiod = 127;
        noiseleadin = 8;
        noisetable = soundtables().lfsr7.data();
        return;
    }
    for (auto& b : blk) std::memset(b.left, 0, sizeof b.left);

    for (int n = 0; n < 2; ++n)
        if (ch[n].enabled) {
            for (int i = 0; i < 8; ++i) blk[n].left[i] = duties[ch[n].nrx1 >> 6][i];
            blk[n].step = squaresteps[ch[n].frequency & 0x7FF];
        }
    if (ch[3].enabled) {
        blk[3].left[0] = 0;
        blk[3].left[1] = 1;
        if (rate > 0) {
            const int r = NR43 & 7, s = NR43 >> 4;
            int64_t c = s >= 14 ? 0 : int64_t(r ? 524288 / r : 1048576) >> (s + 1);
            noisestepsize = uint32_t(double(c) * 32768.0 / rate);
        }
    }
    if (NR43 & 8) {
        noisetable = soundtables().lfsr7.data();
        noiseperiod = 127;
        noiseleadin = 8;
    } else {
        noisetable = soundtables().lfsr15.data();
        noiseperiod = 32767;
        noiseleadin = 16;
    }
    if (ch4widthchanged) {
        noisepos %= uint32_t(noiseperiod + noiseleadin) * 32768;
        ch4widthchanged = 0;
    }
    for (int n : {0, 1, 3})
        if (ch[n].enabled)
            for (int i = 0; i < usedentries[n]; ++i) blk[n].left[i] = blk[n].left[i] * ch[n].volume * 2 - 15;
    const int levelcode = (NR32() >> 5) & 3;
    if (ch[2].enabled) {
        static constexpr int shifts[4] = {8, 0, 1, 2}; // code 0 mutes (4-bit levels shifted out)
        for (int k = 0; k < 16; ++k) {
            blk[2].left[2 * k] = ((wave[k] >> 4) >> shifts[levelcode]) * 2 - 15;
            blk[2].left[2 * k + 1] = ((wave[k] & 15) >> shifts[levelcode]) * 2 - 15;
        }
        blk[2].step = wavesteps[ch[2].frequency & 0x7FF];
    }
    for (int n = 0; n < 4; ++n)
        if (!ch[n].enabled) {
            // A stopped channel whose DAC is on rests at its lowest level.
            const int32_t v = (dacactive >> n) & 1 ? -15 : 0;
            for (int i = 0; i < usedentries[n]; ++i) blk[n].left[i] = v;
            blk[n].step = 0;
        }
    if (highquality) {
        const int code = ch[2].enabled ? levelcode : 0;
        wave3->update(*this, code, wavechangedflag, ch3levelchanged, cyclecounter);
        wavechangedflag = ch3levelchanged = 0;
    }

    // Gain, panning, master volume and muting, applied alike to the tables and to the level
    // range that describes the wave channel in high quality.
    int32_t range[2][2] = {{15, -15}, {15, -15}};
    for (int n = 0; n < 4; ++n) {
        const bool toright = (NR51 >> n) & 1, toleft = (NR51 >> (n + 4)) & 1;
        const bool muted = (mutemask >> n) & 1;
        const int32_t lf = muted || !toleft ? 0 : gain * (((NR50 >> 4) & 7) + 1);
        const int32_t rf = muted || !toright ? 0 : gain * ((NR50 & 7) + 1);
        tsynthblock& b = blk[n];
        for (int i = 0; i < usedentries[n]; ++i) {
            b.right[i] = b.left[i] * rf;
            b.left[i] *= lf;
        }
        for (int i = usedentries[n]; i < 32; ++i) b.left[i] = b.right[i] = 0;
        if (n == 2) {
            range[0][0] = 15 * lf, range[0][1] = -15 * lf;
            range[1][0] = 15 * rf, range[1][1] = -15 * rf;
        }
    }
    for (int n = 0; n < 4; ++n) {
        for (int side = 0; side < 2; ++side) {
            const int32_t* t = side ? blk[n].right : blk[n].left;
            if (n == 2 && highquality) {
                half[n][side] = (range[side][0] - range[side][1]) / 30;
                mid[n][side] = (range[side][0] + range[side][1]) / 2;
            } else {
                const auto [lo, hi] = std::minmax_element(t, t + usedentries[n]);
                half[n][side] = (*hi - *lo) / 2;
                mid[n][side] = (*hi + *lo) / 2;
            }
        }
        blk[n].hassignal = half[n][0] != 0 || half[n][1] != 0;
    }
    blk[3].hassignal = blk[3].left[0] != blk[3].left[1] && blk[3].right[0] != blk[3].right[1];
}

int32_t tgbsoundyub::squarehq(int n, int side) const {
    const tsynthblock& b = blk[n];
    const uint32_t s = b.step, p = b.phase;
    const int duty = ch[n].nrx1 >> 6;
    double u;
    if (s == steplimitvalue) {
        u = 1;
    } else if (s < 0x40000) {
        // Low enough that no harmonic that matters reaches half the sample rate: the plain pulse.
        static constexpr uint32_t halfwidth[4] = {0x4000000 / 16, 0x4000000 / 8, 0x4000000 / 4,
                                                  0x4000000 / 8};
        const uint32_t d = std::min(p, 0x4000000 - p);
        const bool inside = d < halfwidth[duty];
        u = (duty == 3) ? (inside ? -1 : 1) : (inside ? 1 : -1);
    } else {
        const tsoundtables& t = soundtables();
        const int pulse = duty == 3 ? 1 : duty;
        const int k = int(0x2000000 / s);
        const int row = k >> 4;
        int64_t acc = t.squarerow(pulse, row)[p >> 13];
        const uint32_t theta = p >> 11;
        for (int j = 16 * row + 1; j <= k; ++j)
            acc += int64_t(t.cosine[(theta * j) & 0x7FFF]) * t.squareh[pulse][j];
        double dcoffset = t.squareh[pulse][0] / -65536.0;
        if (duty == 3) acc = -acc, dcoffset = -dcoffset;
        u = dcoffset + double(acc) / 805306368.0;
    }
    return int32_t(half[n][side] * u + mid[n][side]);
}

// The 7-bit noise is periodic, so past its lead-in it too can be drawn from a truncated Fourier
// series; the 15-bit sequence is too long for that and always renders plainly.
bool tgbsoundyub::noisehq(int32_t& l, int32_t& r) const {
    if (!blk[3].hassignal || noiseperiod != 127 || noisestepsize == 0) return false;
    if (int32_t(noisepos >> 15) < noiseleadin) return false;
    const uint32_t k = 0x1FC000 / noisestepsize;
    if (k >= 256) return false;
    const tsoundtables& t = soundtables();
    const uint64_t theta = (uint64_t(noisepos - uint32_t(noiseleadin) * 32768) * 128) / 16256;
    int64_t v = t.noisedc;
    for (uint32_t j = 1; j <= k; ++j)
        v += int64_t(t.noiseamp[j]) * t.cosine[(theta * j + uint32_t(t.noisephase[j])) & 0x7FFF];
    const double u = double(v) / (512.0 * tsoundtables::cosscale);
    l = int32_t(half[3][0] * u + mid[3][0]);
    r = int32_t(half[3][1] * u + mid[3][1]);
    return true;
}

template <bool hq> void tgbsoundyub::noisestep(int32_t& l, int32_t& r) {
    const tsynthblock& b = blk[3];
    const int32_t wrap = noiseperiod + noiseleadin;
    int32_t e = int32_t(noisepos >> 15);
    int32_t g = int32_t((noisepos + noisestepsize) >> 15);
    while (g >= wrap) g -= noiseperiod;
    if (hq && noisehq(l, r)) {
        // rendered from the series
    } else if (b.hassignal && e != g) {
        int32_t sl = 0, sr = 0, count = 0;
        while (e != g) {
            if (++e >= wrap) e -= noiseperiod;
            const int v = noisetable[e];
            sl += b.left[v];
            sr += b.right[v];
            ++count;
        }
        if (count >= 2) {
            l = sl / count;
            r = sr / count;
        } else {
            l = sl;
            r = sr;
        }
    } else {
        const int v = noisetable[e];
        l = b.left[v];
        r = b.right[v];
    }
    noisepos += noisestepsize;
    const uint32_t top = uint32_t(wrap) * 32768;
    while (noisepos >= top) noisepos -= uint32_t(noiseperiod) * 32768;
}

// The level channel c holds for now, when it holds one: a square or wave channel without a signal,
// a stopped or muted wave channel, a wave channel standing still, a noise channel whose two levels
// are equal. The usual state of silent stretches in a game.
bool tgbsoundyub::constantlevel(int c, int32_t& l, int32_t& r) const {
    const tsynthblock& b = blk[c];
    if (c == 3) {
        l = b.left[0], r = b.right[0];
        return b.left[0] == b.left[1] && b.right[0] == b.right[1];
    }
    if (!b.hassignal) {
        l = mid[c][0], r = mid[c][1];
        return true;
    }
    if (c != 2) return false;
    if (highquality && !wave3->valid) {
        l = b.left[31], r = b.right[31];
        return true;
    }
    if (b.step != 0) return false;
    l = b.left[b.phase >> 21], r = b.right[b.phase >> 21];
    return true;
}

// Renders n samples when every channel holds one level. The phases advance as the full loop
// advances them; once the DC filter's state stops changing every later sample is the same, so
// the rest is a copy. False (nothing rendered) when some channel moves.
bool tgbsoundyub::renderconstant(int n, int at) {
    int32_t xl = 0, xr = 0;
    for (int c = 0; c < 4; ++c) {
        int32_t l, r;
        if (!constantlevel(c, l, r)) return false;
        xl += l, xr += r;
    }
    const int a = std::max(1, int(rate * 125 / 44100));
    const size_t framebytes = size_t(outchannels) * (eightbit ? 1 : 2);
    uint8_t* dst = buffer.data() + size_t(at) * framebytes;
    int i = 0;
    for (; i < n; ++i) {
        const int32_t sl = dc[0], sr = dc[1];
        dc[0] = int32_t((int64_t(a - 1) * sl + 256 * int64_t(xl)) / a);
        dc[1] = int32_t((int64_t(a - 1) * sr + 256 * int64_t(xr)) / a);
        const int32_t l = xl - (dc[0] >> 8), r = xr - (dc[1] >> 8);
        uint8_t* const first = dst;
        if (outchannels == 1) {
            dst = store(dst, (l + r) / 2, eightbit);
        } else {
            dst = store(dst, l, eightbit);
            dst = store(dst, r, eightbit);
        }
        if (dc[0] == sl && dc[1] == sr) {
            // The rest repeats this frame: copy what is done so far, doubling each time.
            const size_t total = size_t(n - i) * framebytes;
            size_t done = framebytes;
            while (done < total) {
                const size_t k = std::min(done, total - done);
                std::memcpy(first + done, first, k);
                done += k;
            }
            break;
        }
    }
    for (int c = 0; c < 3; ++c) blk[c].phase = (blk[c].phase + blk[c].step * uint32_t(n)) & phasemask;
    // The noise position moves on as n single steps would move it, in one step: once past the top
    // it stays in the last period's span, so it wraps there by a remainder. A sample at a time was
    // most of this routine's cost over long silences.
    const uint32_t top = uint32_t(noiseperiod + noiseleadin) * 32768;
    const uint64_t period = uint64_t(uint32_t(noiseperiod)) * 32768;
    const uint64_t p = uint64_t(noisepos) + uint64_t(noisestepsize) * uint64_t(n);
    if (n > 0 && p < top) {
        noisepos = uint32_t(p);
    } else if (n > 0 && period > 0 && top >= period) {
        const uint64_t base = top - period;
        noisepos = uint32_t(base + (p - base) % period);
    } else {
        for (int k = 0; k < n; ++k) {
            noisepos += noisestepsize;
            while (noisepos >= top) noisepos -= uint32_t(noiseperiod) * 32768;
        }
    }
    renderedsamples += uint64_t(n);
    return true;
}

template <bool hq> void tgbsoundyub::render(int n, int at) {
    const bool perchannel = chanwav[0] != nullptr;
    if (constantpath && !perchannel && renderconstant(n, at)) return;
    const int a = std::max(1, int(rate * 125 / 44100));
    uint8_t* dst = buffer.data() + size_t(at) * outchannels * (eightbit ? 1 : 2);
    for (int i = 0; i < n; ++i) {
        int32_t cl[4], cr[4];
        for (int c = 0; c < 2; ++c) {
            if (hq) {
                if (blk[c].hassignal) {
                    cl[c] = squarehq(c, 0);
                    cr[c] = squarehq(c, 1);
                } else {
                    cl[c] = mid[c][0];
                    cr[c] = mid[c][1];
                }
            } else {
                const uint32_t k = blk[c].phase >> 23;
                cl[c] = blk[c].left[k];
                cr[c] = blk[c].right[k];
            }
        }
        if (hq) {
            wave3->value(*this, cl[2], cr[2]);
        } else {
            const uint32_t k = blk[2].phase >> 21;
            cl[2] = blk[2].left[k];
            cr[2] = blk[2].right[k];
        }
        for (int c = 0; c < 3; ++c) blk[c].phase = (blk[c].phase + blk[c].step) & phasemask;
        noisestep<hq>(cl[3], cr[3]);
        // Remove the DC the idle DAC levels add, as the coupling capacitor does.
        auto dcfilter = [a](int32_t& state, int32_t x) {
            state = int32_t((int64_t(a - 1) * state + 256 * int64_t(x)) / a);
            return x - (state >> 8);
        };
        const int32_t l = dcfilter(dc[0], cl[0] + cl[1] + cl[2] + cl[3]);
        const int32_t r = dcfilter(dc[1], cr[0] + cr[1] + cr[2] + cr[3]);
        if (outchannels == 1) {
            dst = store(dst, (l + r) / 2, eightbit);
        } else {
            dst = store(dst, l, eightbit);
            dst = store(dst, r, eightbit);
        }
        if (perchannel) {
            for (int c = 0; c < 4; ++c) {
                int16_t* p = chanbuf[c].data() + 2 * size_t(at + i);
                p[0] = tosample(dcfilter(chandc[c][0], cl[c]));
                p[1] = tosample(dcfilter(chandc[c][1], cr[c]));
            }
        }
    }
    renderedsamples += uint64_t(n);
}

void tgbsoundyub::synthesize(int n, int at) {
    if (paramschanged) rebuildtables();
    if (highquality)
        render<true>(n, at);
    else
        render<false>(n, at);
}

} // namespace yub
