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

  private:
    void writeorfail(const void* data, size_t size);
    std::FILE* file = nullptr;
};

} // namespace yub
