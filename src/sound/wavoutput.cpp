// The WAV writer: a 46-byte header (an 18-byte format block) followed by the sample frames.
#include "sound/wavoutput.h"
#include <cerrno>
#include <cstring>

namespace yub {

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

} // namespace

Tsoundoutputdiskwav::~Tsoundoutputdiskwav() { shutdown(); }

void Tsoundoutputdiskwav::writeorfail(const void* data, size_t size) {
    if (std::fwrite(data, 1, size, file) != size)
        throw tsounderror("write error on " + filename + ": " + std::strerror(errno));
}

bool Tsoundoutputdiskwav::init() {
    Tsoundoutput::init();
    if (filename.empty()) return true;
    file = std::fopen(filename.c_str(), "w+b");
    if (!file) fail("failed to open file " + filename + " for write");
    uint8_t h[headersize] = {};
    std::memcpy(h, "RIFF", 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 18);
    put16(h + 20, 1);
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(samplerateint));
    put32(h + 28, uint32_t(samplerateint * bytespersample * channels));
    put16(h + 32, uint32_t(channels * bytespersample));
    put16(h + 34, uint32_t(bytespersample * 8));
    std::memcpy(h + 38, "data", 4);
    writeorfail(h, sizeof h);
    std::fflush(file); // the zero sizes reach the disk even if the program dies
    framesout = leadinframes = 0;
    return true;
}

void Tsoundoutputdiskwav::writepage(const uint8_t* page) {
    writex(page, pagesize);
    ++pageswritten;
}

int Tsoundoutputdiskwav::writex(const uint8_t* samples, int frames) {
    if (!running || !file || frames <= 0) return frames;
    writeorfail(samples, size_t(frames) * framebytes());
    framesout += uint64_t(frames);
    return frames;
}

void Tsoundoutputdiskwav::shutdown() {
    if (file) {
        std::FILE* f = file;
        file = nullptr;
        // The sizes are known only now: patch them into the header.
        std::fflush(f);
        std::fseek(f, 0, SEEK_END);
        const long length = std::ftell(f);
        if (removeifempty && framesout <= leadinframes) {
            std::fclose(f);
            std::remove(filename.c_str());
            Tsoundoutput::shutdown();
            return;
        }
        uint8_t h[headersize];
        std::fseek(f, 0, SEEK_SET);
        if (length >= headersize && std::fread(h, 1, headersize, f) == size_t(headersize)) {
            put32(h + 4, uint32_t(length - 8));
            put32(h + 42, uint32_t(length - headersize));
            std::fseek(f, 0, SEEK_SET);
            std::fwrite(h, 1, headersize, f);
        }
        std::fclose(f);
    }
    Tsoundoutput::shutdown();
}

} // namespace yub
