// AVI recording: uncompressed ("DIB") RIFF AVI files, with the sound as a PCM track when it is
// given, written on a thread of their own, so a slow disk never holds up the emulation.
#pragma once
#include "driver/videorecorder.h"
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yub {

struct trgbimage;

// The frame rate of a recording as AVI headers hold it (rate / scale frames per second), from the
// speed factor: the machine's own rate at speed 1, round decimal rates where the speed gives them,
// the NTSC rates where they are meant, halved when only every second frame is recorded.
struct tavirate {
    uint32_t rate = 0, scale = 1;
};
tavirate avirate(double speed, bool halfspeed);

// The sound track: 16-bit PCM at this rate; a rate of 0 gives a file without sound.
struct taviaudio {
    uint32_t samplerate = 0;
    uint16_t channels = 2;
    uint16_t bits = 16; // 8 or 16
};

class taviwriter : public tvideorecorder {
  public:
    // Files are split before they reach this size: players that read AVI files without the
    // extended index stop at 1 GiB or 2 GiB.
    static constexpr uint64_t defaultsplitsize = uint64_t(1) << 30;

    taviwriter() = default;
    ~taviwriter() override;
    taviwriter(const taviwriter&) = delete;
    taviwriter& operator=(const taviwriter&) = delete;

    // Creates the file (never over an existing one) for frames of width x height. Returns the
    // reason on failure, empty when it is open. fourcc: "DIB" or empty; other codecs are refused.
    std::string open(const std::filesystem::path& file, tavirate rate, const std::string& fourcc, int width,
                     int height, uint64_t splitsize = defaultsplitsize, taviaudio audio = {});
    // Queues the picture as the next frame. A picture of another size than the one given to open
    // is centred on black, or cut to fit.
    void addframe(const trgbimage& picture) override;
    // Queues sound (whole sample frames of the format open was given) after the frames so far.
    void addaudio(const uint8_t* samples, size_t bytes) override;
    // Bytes written so far, all parts together (the recording's progress).
    uint64_t byteswritten() const override { return written.load(); }
    bool isopen() const { return open_; }
    bool hasframes() const { return framesqueued > 0; }
    // The first write error of the writer thread, empty while all is well.
    std::string error() override;
    // Writes the index and headers and closes; a file without frames is deleted. Returns the first
    // write error, if any. The files written, in order.
    std::string close() override;
    const std::vector<std::filesystem::path>& files() const override { return files_; }

  private:
    void writerloop();
    struct tchunk {
        bool audio = false;
        std::vector<uint8_t> data;
    };
    void writechunk(const tchunk& c);
    bool startfile(const std::filesystem::path& file);
    void finishfile();
    std::filesystem::path partname(int part) const;

    // Shared with the writer thread.
    std::mutex mutex;
    std::condition_variable wake, drained;
    std::deque<tchunk> queue;
    bool stopping = false;
    std::string error_;

    // The writer thread's own.
    std::FILE* out = nullptr;
    std::vector<uint8_t> index; // idx1 entries of the current file
    uint64_t filesize = 0;      // bytes written to the current file
    uint32_t fileframes = 0;
    uint64_t fileaudio = 0; // sound bytes in the current file
    int part = 1;
    std::atomic<uint64_t> written{0};

    std::thread thread;
    std::filesystem::path base;
    std::vector<std::filesystem::path> files_;
    tavirate rate_;
    taviaudio audio_;
    int width_ = 0, height_ = 0;
    uint64_t splitsize_ = defaultsplitsize;
    uint64_t framesqueued = 0;
    bool open_ = false;
};

} // namespace yub
