// Sound-card output through SDL2's audio subsystem. The device's callback thread takes samples
// from a single-producer single-consumer ring buffer that the emulation thread fills; every page
// the device plays becomes a notice that the emulation thread picks up with dispatchnotices, so
// `pagedone` always runs on the emulation thread.
#pragma once
#include "sound/soundoutput.h"
#include <atomic>
#include <cstdint>
#include <vector>

namespace yub {

class tsoundoutputSDL : public Tsoundoutput {
  public:
    ~tsoundoutputSDL() override;
    const char* classname() const override { return "tsoundoutputSDL"; }
    bool istimed() const override { return true; }
    double playedtime() override;
    void writepage(const uint8_t* page) override;
    int writex(const uint8_t* samples, int frames) override;
    bool init() override;
    void shutdown() override;
    void dispatchnotices() override;
    void waitnotice(std::chrono::microseconds timeout) override;

    // Frames the device has taken that were not written in time (played as silence).
    uint64_t underrunframes() const { return underrun.load(std::memory_order_relaxed); }

  private:
    static void callback(void* self, uint8_t* stream, int len);
    void fillstream(uint8_t* stream, int len);

    uint32_t device = 0;
    bool subsystem = false;
    std::vector<uint8_t> ring;
    uint64_t capacity = 0; // in frames
    int fb = 1;
    uint8_t silencebyte = 0;
    // Producer (emulation thread) owns writepos, consumer (device thread) owns readpos.
    std::atomic<uint64_t> writepos{0}, readpos{0};
    std::atomic<uint64_t> played{0}, underrun{0};
    std::atomic<uint32_t> notices{0};
    uint64_t nextnotice = 0; // device thread only
    double finaltime = 0;
};

// Adds "SDL" to the outputs the setting "SoundOut" can name.
void registersdlsoundoutput();

} // namespace yub
