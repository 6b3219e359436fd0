// Input movies: one byte of joypad 1's buttons per emulated frame, from the first frame after
// reset, in a plain file without a header. With the random seed fixed at every reset and the
// random joypad timing off, playing the bytes back repeats the recorded run exactly.
#pragma once
#include "core/gb.h"
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub {

struct tmovieerror : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class tdemo : public tgbmovie {
  public:
    // Creates or empties the file. Throws tmovieerror when it cannot be opened.
    static std::unique_ptr<tdemo> record(const std::filesystem::path& file);
    // Plays the file, read a frame at a time as the movie goes, so a movie of any length costs a
    // buffer. offset shifts the read position by whole frames; positions before the start read as
    // no buttons. Throws tmovieerror when the file cannot be opened.
    static std::unique_ptr<tdemo> play(const std::filesystem::path& file, int32_t offset = 0);
    ~tdemo() override;

    void frame(std::array<uint8_t, 4>& pads) override;
    int64_t position() const override { return index; }
    // Recording: the file is cut at the frame. Playing: it is read on from the frame.
    void seek(int64_t frame) override;

    bool recording() const { return out != nullptr; }
    int64_t frames() const { return index; }
    // Empty, or the reason recording or playback stopped (a write or read error); the driver shows
    // it.
    std::string error;

  private:
    tdemo() = default;
    std::FILE* out = nullptr;
    std::FILE* in = nullptr; // playing; closed at its end
    int64_t index = 0;
    int32_t offset = 0;
};

} // namespace yub
