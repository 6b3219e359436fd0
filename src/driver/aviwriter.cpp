#include "driver/aviwriter.h"
#include "video/screenshot.h"
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace yub {

namespace fs = std::filesystem;

tavirate avirate(double speed, bool halfspeed) {
    tavirate r;
    if (speed == 1.0) {
        r = {262144, 4389}; // 4194304 / 70224 exactly
    } else {
        const double c = speed * 59.727500569605832762;
        bool found = false;
        for (uint32_t d = 1; d <= 10000 && !found; d *= 10) {
            const double x = c * d, frac = x - std::floor(x);
            if (frac < 1e-11 || frac > 0.99999999999) {
                r = {uint32_t(std::llround(x)), d};
                found = true;
            }
        }
        if (!found) r = {100000000, uint32_t(std::llround(1e8 / c))};
        if (r.rate == 2997 && r.scale == 100) r = {30000, 1001};
        if (r.rate == 5994 && r.scale == 100) r = {60000, 1001};
    }
    if (halfspeed) {
        if (r.rate % 2)
            r.scale *= 2;
        else
            r.rate /= 2;
    }
    return r;
}

namespace {

// The header's layout: RIFF, the hdrl list (the main header, the video stream's list and, with
// sound, the audio stream's), then the movi list's header.
constexpr size_t totalframesat = 48, lengthat = 140;
constexpr size_t videostrl = 124, audiostrl = 102; // each stream list, whole
size_t moviat(bool audio) { return 88 + videostrl + (audio ? audiostrl : 0); }
size_t headersize(bool audio) { return moviat(audio) + 12; }
constexpr size_t audiolengthat = 88 + videostrl + 20 + 32; // the audio strh's length

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void putid(uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

int stride(int width) { return (width * 3 + 3) & ~3; }

std::vector<uint8_t> header(tavirate rate, int width, int height, taviaudio audio) {
    const bool sound = audio.samplerate > 0;
    std::vector<uint8_t> h(headersize(sound), 0);
    uint8_t* p = h.data();
    const uint32_t framebytes = uint32_t(stride(width) * height);
    putid(p, "RIFF");
    putid(p + 8, "AVI ");
    putid(p + 12, "LIST");
    put32(p + 16, uint32_t(moviat(sound) - 20));
    putid(p + 20, "hdrl");
    putid(p + 24, "avih");
    put32(p + 28, 56);
    uint8_t* avih = p + 32;
    put32(avih, uint32_t(std::llround(1e6 * rate.scale / rate.rate)));
    put32(avih + 4, uint32_t(std::min<double>(double(framebytes) * rate.rate / rate.scale, 4e9)));
    put32(avih + 12, 0x10);          // AVIF_HASINDEX
    put32(avih + 24, sound ? 2 : 1); // streams
    put32(avih + 28, framebytes);
    put32(avih + 32, uint32_t(width));
    put32(avih + 36, uint32_t(height));
    putid(p + 88, "LIST");
    put32(p + 92, 116);
    putid(p + 96, "strl");
    putid(p + 100, "strh");
    put32(p + 104, 56);
    uint8_t* strh = p + 108;
    putid(strh, "vids");
    putid(strh + 4, "DIB ");
    put32(strh + 20, rate.scale);
    put32(strh + 24, rate.rate);
    put32(strh + 36, framebytes);
    put32(strh + 40, 0xFFFFFFFF); // default quality
    put16(strh + 52, uint16_t(width));
    put16(strh + 54, uint16_t(height));
    putid(p + 164, "strf");
    put32(p + 168, 40);
    uint8_t* bih = p + 172;
    put32(bih, 40);
    put32(bih + 4, uint32_t(width));
    put32(bih + 8, uint32_t(height)); // positive: rows bottom to top
    put16(bih + 12, 1);
    put16(bih + 14, 24);
    put32(bih + 20, framebytes);
    if (sound) {
        // 16-bit PCM: the stream counts in sample frames (block align bytes each).
        const uint16_t block = uint16_t(audio.channels * (audio.bits / 8));
        uint8_t* a = p + 88 + videostrl;
        putid(a, "LIST");
        put32(a + 4, audiostrl - 8);
        putid(a + 8, "strl");
        putid(a + 12, "strh");
        put32(a + 16, 56);
        uint8_t* ah = a + 20;
        putid(ah, "auds");
        put32(ah + 20, block);                        // scale
        put32(ah + 24, audio.samplerate * block);     // rate: bytes a second
        put32(ah + 36, audio.samplerate * block / 4); // suggested buffer: a quarter second
        put32(ah + 40, 0xFFFFFFFF);
        put32(ah + 44, block); // sample size
        putid(a + 76, "strf");
        put32(a + 80, 18);
        uint8_t* wf = a + 84;
        put16(wf, 1); // PCM
        put16(wf + 2, audio.channels);
        put32(wf + 4, audio.samplerate);
        put32(wf + 8, audio.samplerate * block);
        put16(wf + 12, block);
        put16(wf + 14, audio.bits);
    }
    putid(p + moviat(sound), "LIST");
    putid(p + moviat(sound) + 8, "movi");
    return h;
}

} // namespace

taviwriter::~taviwriter() { close(); }

fs::path taviwriter::partname(int n) const {
    if (n == 1) return base;
    fs::path p = base;
    p.replace_filename(base.stem().string() + "-part" + std::to_string(n) + base.extension().string());
    return p;
}

bool taviwriter::startfile(const fs::path& file) {
    // "x": a recording never replaces a file that is already there.
    out = std::fopen(file.c_str(), "wbx");
    if (!out) return false;
    // Unbuffered: after a failed write the file ends where the last whole frame ended.
    std::setvbuf(out, nullptr, _IONBF, 0);
    const std::vector<uint8_t> h = header(rate_, width_, height_, audio_);
    index.clear();
    fileframes = 0;
    fileaudio = 0;
    filesize = std::fwrite(h.data(), 1, h.size(), out);
    written += filesize;
    files_.push_back(file);
    return filesize == h.size();
}

std::string taviwriter::open(const fs::path& file, tavirate rate, const std::string& fourcc, int width,
                             int height, uint64_t splitsize, taviaudio audio) {
    close();
    files_.clear();
    std::string codec = fourcc;
    while (!codec.empty() && codec.back() == ' ') codec.pop_back();
    if (!codec.empty() && codec != "DIB")
        return "AVI codec \"" + fourcc + "\" is not available; set \"DIB\" (uncompressed) or leave it empty";
    if (width <= 0 || height <= 0 || rate.rate == 0 || rate.scale == 0) return "AVI: bad frame size or rate";
    base = file;
    rate_ = rate;
    audio_ = audio;
    if (audio_.channels < 1 || audio_.channels > 2) audio_.channels = 2;
    if (audio_.bits != 8) audio_.bits = 16;
    written = 0;
    width_ = width, height_ = height;
    splitsize_ = splitsize;
    part = 1;
    framesqueued = 0;
    error_.clear();
    stopping = false;
    if (!startfile(file)) {
        const std::string why = std::strerror(errno);
        if (out) {
            std::fclose(out);
            out = nullptr;
            fs::remove(file);
        }
        files_.clear();
        return "cannot create " + file.string() + ": " + why;
    }
    open_ = true;
    thread = std::thread([this] { writerloop(); });
    return {};
}

void taviwriter::addframe(const trgbimage& picture) {
    if (!open_) return;
    std::vector<uint8_t> dib;
    if (picture.width == width_ && picture.height == height_) {
        dib = dibrows(picture);
    } else {
        // The picture changed its size during the recording (a border came or went): the part
        // that fits, centred, on black.
        trgbimage fitted;
        fitted.width = width_, fitted.height = height_;
        fitted.rgb.assign(size_t(width_) * size_t(height_) * 3, 0);
        const int dx = (width_ - picture.width) / 2, dy = (height_ - picture.height) / 2;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const int sx = x - dx, sy = y - dy;
                if (sx < 0 || sy < 0 || sx >= picture.width || sy >= picture.height) continue;
                std::memcpy(&fitted.rgb[(size_t(y) * size_t(width_) + size_t(x)) * 3],
                            &picture.rgb[(size_t(sy) * size_t(picture.width) + size_t(sx)) * 3], 3);
            }
        dib = dibrows(fitted);
    }
    std::unique_lock lock(mutex);
    if (!error_.empty()) return;
    // A full queue holds the emulation back rather than dropping frames from the recording.
    drained.wait(lock, [this] { return queue.size() < 96; });
    queue.push_back({false, std::move(dib)});
    ++framesqueued;
    wake.notify_one();
}

void taviwriter::addaudio(const uint8_t* samples, size_t bytes) {
    if (!open_ || audio_.samplerate == 0 || bytes == 0) return;
    const size_t block = size_t(audio_.channels * (audio_.bits / 8));
    bytes -= bytes % block;
    std::unique_lock lock(mutex);
    if (!error_.empty()) return;
    drained.wait(lock, [this] { return queue.size() < 96; });
    queue.push_back({true, std::vector<uint8_t>(samples, samples + bytes)});
    wake.notify_one();
}

void taviwriter::writerloop() {
    for (;;) {
        tchunk c;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            c = std::move(queue.front());
            queue.pop_front();
            drained.notify_all();
        }
        writechunk(c);
    }
}

void taviwriter::writechunk(const tchunk& c) {
    {
        std::lock_guard lock(mutex);
        if (!error_.empty()) return;
    }
    const std::vector<uint8_t>& dib = c.data;
    const uint64_t chunk = 8 + dib.size() + (dib.size() & 1);
    // The file as it will be once this chunk and the index of every chunk are in it.
    if (fileframes > 0 && filesize + chunk + 8 + uint64_t(index.size()) + 16 > splitsize_) {
        finishfile();
        if (!startfile(partname(++part))) {
            std::lock_guard lock(mutex);
            error_ = "cannot create " + partname(part).string() + ": " + std::strerror(errno);
            return;
        }
    }
    const char* id = c.audio ? "01wb" : "00db";
    uint8_t head[8];
    putid(head, id);
    put32(head + 4, uint32_t(dib.size()));
    uint8_t entry[16];
    putid(entry, id);
    put32(entry + 4, 0x10); // key frame
    put32(entry + 8, uint32_t(filesize - (moviat(audio_.samplerate > 0) + 8)));
    put32(entry + 12, uint32_t(dib.size()));
    const uint8_t pad = 0;
    bool ok = std::fwrite(head, 1, 8, out) == 8 && std::fwrite(dib.data(), 1, dib.size(), out) == dib.size();
    if (ok && dib.size() % 2) ok = std::fwrite(&pad, 1, 1, out) == 1;
    if (!ok) {
        const std::string why = std::strerror(errno);
        // A full disk: the frame that did not fit is cut off, so the frames before it stay
        // playable once the index is written.
        std::clearerr(out);
        if (ftruncate(fileno(out), off_t(filesize)) != 0) std::clearerr(out);
        std::lock_guard lock(mutex);
        error_ = "AVI recording: write failed: " + why;
        return;
    }
    index.insert(index.end(), entry, entry + 16);
    filesize += chunk;
    written += chunk;
    if (c.audio)
        fileaudio += dib.size();
    else
        ++fileframes;
}

void taviwriter::finishfile() {
    if (!out) return;
    std::fseek(out, long(filesize), SEEK_SET);
    uint8_t head[8];
    putid(head, "idx1");
    put32(head + 4, uint32_t(index.size()));
    bool ok = std::fwrite(head, 1, 8, out) == 8 &&
              (index.empty() || std::fwrite(index.data(), 1, index.size(), out) == index.size());
    const uint64_t total = filesize + 8 + index.size();
    auto patch = [&](long at, uint32_t v) {
        uint8_t b[4];
        put32(b, v);
        ok = ok && std::fseek(out, at, SEEK_SET) == 0 && std::fwrite(b, 1, 4, out) == 4;
    };
    const bool sound = audio_.samplerate > 0;
    patch(4, uint32_t(total - 8));
    patch(totalframesat, fileframes);
    patch(lengthat, fileframes);
    if (sound) patch(long(audiolengthat), uint32_t(fileaudio / (audio_.channels * (audio_.bits / 8))));
    patch(long(moviat(sound) + 4), uint32_t(filesize - (moviat(sound) + 8)));
    ok = std::fclose(out) == 0 && ok;
    out = nullptr;
    if (!ok) {
        std::lock_guard lock(mutex);
        if (error_.empty()) error_ = "AVI recording: write failed: " + std::string(std::strerror(errno));
    }
}

std::string taviwriter::error() {
    std::lock_guard lock(mutex);
    return error_;
}

std::string taviwriter::close() {
    if (!open_) return {};
    {
        std::lock_guard lock(mutex);
        stopping = true;
        wake.notify_one();
    }
    thread.join();
    const uint32_t last = fileframes;
    finishfile();
    open_ = false;
    // A recording into which nothing was written leaves no file behind.
    if (last == 0 && !files_.empty()) {
        std::error_code ec;
        fs::remove(files_.back(), ec);
        files_.pop_back();
    }
    return error();
}

} // namespace yub
