// The synthesising sound unit. Rendering is lazy: samples are produced only up to the machine's
// time, when a register is about to change or the frame sequencer steps. Between changes each
// channel is a periodic waveform held in a small level table and a phase accumulator advanced
// once per output sample. Two qualities: point sampling of the tables, or band-limited
// synthesis from Fourier series truncated below half the sample rate.
#pragma once
#include "sound/gbsound.h"
#include <string>
#include <vector>

namespace yub {

class Tsoundoutput;
class Tsoundoutputdiskwav;

struct tsynthblock {
    int32_t left[32];
    int32_t right[32];
    uint32_t phase; // 26 bits, 0x4000000 = one period
    uint32_t step;  // phase increment per output sample
    int32_t hassignal;
};

class tgbsoundyub : public tgbsound {
  public:
    tgbsoundyub();
    ~tgbsoundyub() override;

    void reset() override;
    void setup() override;
    void catchup(bool paramschanged) override;
    void frametick() override { underflows = 0; }
    void trigger(int channel) override;
    void wavechanged() override;
    void enumstate(tsoundstatewriter& writer) override;
    bool loadchunk(const std::string& name, const uint8_t* data, size_t size) override;

    void processsound(int n);
    void flushpage();
    void setrate(double rate);
    void setmastervolume(int v);
    // Renders up to the machine's time and hands the samples of the unfinished page to the
    // output: the end of a recording.
    void finish();

    // Set by the owner before setup. The output is the owner's; the unit only writes into it.
    Tsoundoutput* output = nullptr;
    bool eventmode = false;
    bool highquality = true;
    double speed = 1.0;
    int mutemask = 0;
    int pagesahead = 3;      // pages of silence the output starts with ("SoundPagesAhead")
    bool ch3cachecap = true; // "CH3CacheCap"
    bool wavfileactive = false;
    // "Outchan": each channel also goes to a file of its own, named prefix-N.wav.
    bool outchan = false;
    std::string recordprefix = "yub";

    // Rendering state, public for tests and the I/O viewer.
    tsynthblock blk[4] = {};
    int32_t gain = 256;
    double rate = 0;
    double cyclespersample = 0;
    int pagesize = 0;
    int fill = 0;
    int underflows = 0;
    bool outsilence = true;
    bool eightbit = false;
    int outchannels = 2;
    uint64_t renderedsamples = 0;
    // Stretches where every channel holds one level take a shortcut; off only to compare the two
    // paths.
    bool constantpath = true;

  private:
    struct wavehq; // band-limited tables of the wave channel
    void rebuildtables();
    void rebuildwave(int levelcode);
    void synthesize(int n, int at);
    template <bool hq> void render(int n, int at);
    bool constantlevel(int c, int32_t& l, int32_t& r) const;
    bool renderconstant(int n, int at);
    void closechannelfiles();
    int32_t squarehq(int ch, int side) const;
    int32_t wavehqvalue(int side);
    template <bool hq> void noisestep(int32_t& l, int32_t& r);
    bool noisehq(int32_t& l, int32_t& r) const;

    uint32_t lastclock = 0;
    void advanceclock(); // adds the machine time since lastclock to the pending cycles
    uint32_t squaresteps[2048] = {}, wavesteps[2048] = {};
    const uint8_t* noisetable = nullptr;
    int32_t noiseleadin = 8, noiseperiod = 127;
    uint32_t noisepos = 0, noisestepsize = 0;
    int32_t half[4][2] = {}, mid[4][2] = {};
    int32_t dc[2] = {};
    std::vector<uint8_t> buffer;
    uint64_t cyclecounter = 0; // cycles consumed by rendering, for the wave cache's throttle
    wavehq* wave3 = nullptr;
    int32_t elapsedsince(uint32_t t) const;
    bool wavehqseen = false; // the state being loaded carried the wave channel's tables
    Tsoundoutputdiskwav* chanwav[4] = {};
    std::vector<int16_t> chanbuf[4]; // stereo frames, same capacity as the page buffer
    int32_t chandc[4][2] = {};
};

} // namespace yub
