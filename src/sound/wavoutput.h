// Writes the samples into a PCM WAV file. The two size fields stay 0 until the file is closed,
// so a file cut short by a crash is recognisable.
#pragma once
#include "sound/soundoutput.h"
#include <cstdio>

namespace yub {

class Tsoundoutputdiskwav : public Tsoundoutput {
  public:
    static constexpr int headersize = 46;
    ~Tsoundoutputdiskwav() override;
    const char* classname() const override { return "Tsoundoutputdiskwav"; }
    void writepage(const uint8_t* page) override;
    int writex(const uint8_t* samples, int frames) override;
    bool init() override;
    void shutdown() override;

    std::string filename = "sample.wav";
    // A file that got no sample past its lead-in is removed when the output shuts down: the
    // recordings the settings restart while nothing plays (the program's start, loading a ROM)
    // leave no near-empty files.
    bool removeifempty = false;
    // What was written so far is the lead-in the synthesis puts ahead of a new output.
    void markleadin() { leadinframes = framesout; }

  private:
    void writeorfail(const void* data, size_t size);
    std::FILE* file = nullptr;
    uint64_t framesout = 0, leadinframes = 0;
};

} // namespace yub
