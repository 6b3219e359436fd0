// A video recording: pictures at the recording's frame rate and the sound of the same emulated
// time. Our own uncompressed AVI writer is one kind; an encoder of compressed formats (MP4, WebM,
// GIF, APNG) built on a media library is another, made by the program through a factory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace yub {

struct trgbimage;

class tvideorecorder {
  public:
    virtual ~tvideorecorder() = default;
    // Queues the picture as the next frame (a picture of another size is centred or cut).
    virtual void addframe(const trgbimage& picture) = 0;
    // Queues sound, 16-bit (or 8-bit) interleaved sample frames in the format the recording was
    // opened with.
    virtual void addaudio(const uint8_t* samples, size_t bytes) = 0;
    // The first error met while writing, empty while all is well.
    virtual std::string error() = 0;
    // Finishes the files; returns the first error, if any.
    virtual std::string close() = 0;
    // Bytes written so far (the recording's progress).
    virtual uint64_t byteswritten() const = 0;
    virtual const std::vector<std::filesystem::path>& files() const = 0;
};

// What a recording is opened with.
struct tvideoformat {
    std::string container;        // "avi", "mp4", "webm", "gif", "apng"
    uint32_t rate = 0, scale = 1; // frames a second: rate / scale
    int width = 160, height = 144;
    uint32_t samplerate = 0; // the sound's; 0: no sound
    int channels = 2, bytespersample = 2;
};

// Makes an encoder for a compressed container, or says why it cannot (the error); the program
// installs one when it has the media library.
using tvideoencoderfactory = std::function<std::unique_ptr<tvideorecorder>(
    const std::filesystem::path& file, const tvideoformat& format, std::string& error)>;

class tmainloop;

} // namespace yub
