// The register side of the sound unit: NR10-NR52 with their read masks, wave RAM, the length
// counters, envelopes, channel 1's sweep and the 512 Hz frame sequencer. It renders nothing; the
// synthesising unit derives from it and is asked to catch up before every change, so that the
// samples up to the current machine time are produced with the state that held until then.
#pragma once
#include "chunks/chunks.h"
#include "common/machinestate.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace yub {

// Receives the unit's save-state chunks: plain byte chunks and integer chunks.
// The sound unit writes its chunks through the state file's chunk writer.
using tsoundstatewriter = tchunkwriter;

// One channel's counters and registers. The field order is the order of the state chunk.
struct tsoundchannel {
    int32_t length = 0;
    int32_t envtimer = 0;
    int32_t volume = 0;
    int32_t frequency = 0;
    uint8_t enabled = 0;
    uint8_t lengthenable = 0;
    uint8_t nrx1 = 0;
    uint8_t nrx2 = 0;
    uint8_t envfinished = 0;
    uint8_t periodzero = 0;
};

class tgbsound {
  public:
    static constexpr int lengthmax[4] = {64, 64, 256, 64};
    static constexpr size_t channelblocksize = 22;

    tgbsound() = default;
    virtual ~tgbsound() = default;
    tgbsound(const tgbsound&) = delete;
    tgbsound& operator=(const tgbsound&) = delete;

    // Virtual operations in their fixed slot order.
    virtual void enumstate(tsoundstatewriter& writer);
    virtual void reset();
    virtual void setup();
    virtual void catchup(bool paramschanged) { (void)paramschanged; }
    virtual void frametick() {}
    virtual void trigger(int channel);
    virtual void wavechanged() { wavechangedflag = 1; }

    uint8_t readreg(int reg);
    void writereg(int reg, uint8_t value);
    uint8_t readwave(int offset);
    void writewave(int offset, uint8_t value);
    // One frame-sequencer step; the divider's count is not needed (the unit counts its steps).
    void sequencerstep(uint32_t divstep = 0);
    void stopchanged() { paramschanged = 1; }
    // Applies one state chunk ("_BEGIN" and "_END" included); false when the chunk is not ours.
    virtual bool loadchunk(const std::string& name, const uint8_t* data, size_t size);

    // The machine's time in units of two clocks, 31 bits, wrapping. A plain function and its
    // object rather than a std::function: it is read at every register access.
    uint32_t now() const { return clockfn ? clockfn(clockobj) & 0x7FFFFFFF : 0; }
    uint32_t (*clockfn)(const void*) = nullptr;
    const void* clockobj = nullptr;
    // The machine's divider at the current access, in the same units: the frame sequencer counts
    // the falling edges of its bit 11.
    uint32_t divider() const { return dividerfn ? dividerfn(clockobj) : 0; }
    uint32_t (*dividerfn)(const void*) = nullptr;
    // The machine's model flags and STOP, read where the models differ.
    const tmodelstate* model = &nomodel;
    const tspeedstate* speedstate = &nospeed;
    // The machine's random source, for the power-on pattern of wave RAM.
    uint32_t (*randomfn)(void*, uint32_t) = nullptr;
    void* randomobj = nullptr;

    // Fields in the order of the state layout.
    int32_t step = -1;
    uint8_t reserved[4] = {};
    int32_t pendingcycles = 0;
    int32_t sweeptimer = 0;
    int32_t sweepshadow = 0;
    uint8_t NR10 = 0, NR43 = 0, NR50 = 0, NR51 = 0, NR52 = 0;
    uint8_t ch3dac = 0, power = 0;
    uint8_t sweepnegateused = 0, sweepenabled = 0, dacactive = 0, st2seen = 0;
    uint8_t wave[16] = {};
    tsoundchannel ch[4];
    uint8_t silence = 0;
    uint8_t wavechangedflag = 0, ch3levelchanged = 0, caughtup = 0, paramschanged = 0;
    double fraccycles = 0;
    uint8_t ch4widthchanged = 0;
    // Channel 3 timing, used for wave RAM access while the channel plays.
    uint32_t ch3nextstep = 0, ch3laststep = 0, ch3position = 0;
    uint8_t ch3firstsample = 0, ch3accessible = 0;
    uint8_t st3seen = 0; // the loaded state carried "s_st3": nothing to rebuild

    // The channels' outputs as the colour console's PCM12 and PCM34 registers show them, kept
    // cycle by cycle but advanced only when read or before something changes them.
    uint8_t readpcm(int reg);
    // Brings the channels' frequency timers up to the machine's time with the state that held
    // until now.
    void advancetimers(uint32_t early = 0);
    struct tchanneltimers {
        uint32_t last = 0;       // time up to which the timers have run
        int32_t sqcount[2] = {}; // units until the next duty step of channels 1 and 2
        uint8_t dutypos[2] = {}; // duty step 0-7
        uint8_t sqbit[2] = {};   // the duty bit output since the last step
        uint8_t ch3sample = 0;   // wave nibble output since the last step
        int32_t noisecount = 0;  // units until the next clock of the noise generator
        uint16_t lfsr = 0;
        uint16_t noisecounter = 0; // counts the prescaler's ticks; its bits select the rate
        uint32_t poweron = 0;      // when the unit was switched on: the phase of its 1 MHz clock
        uint8_t skipstep = 0;      // switched on with the divider's bit 11 set: the next edge is no step
        uint8_t sweepstop = 0;     // the sweep unit will stop channel 1 at sweepstopat
        uint32_t sweepstopat = 0;
    } timers;

    static int dutybit(int duty, int pos) { return (0x7EE18180u >> (8 * duty + pos)) & 1; }
    uint8_t NR32() const { return ch[2].nrx2; }
    int32_t ch3period() const { return 2048 - ch[2].frequency; }

  protected:
    void enablechannel(int n, bool on);
    void enablechannelwithdac(int n, bool on);
    void setpower(bool on);
    void clocklength(int n);
    void envelopewrite(int n, uint8_t v);
    int32_t nrx2glitch(uint8_t old, uint8_t v, int32_t volume) const;
    void nrx4write(int n, uint8_t v);
    void updatech3position(uint32_t delta);
    int32_t sweepcalc(int32_t f) const;
    void catchuponce();
    void sweepstopcheck();
    void triggertimers(int n, bool wasactive);
    void advancesquare(int n, uint32_t d);
    void advancenoise(uint32_t d);
    void clocklfsr(uint32_t steps);
    int noiseperiod() const;
    uint32_t offphase(int32_t units) const;
    int32_t sincelast() const;
    void savetimers(tsoundstatewriter& w) const;
    void loadtimers(const uint8_t* data, size_t size);

  private:
    uint32_t random(uint32_t n) { return randomfn ? randomfn(randomobj, n) : 0; }
};

} // namespace yub
