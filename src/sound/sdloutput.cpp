#include "sound/sdloutput.h"
#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace yub {

namespace {
void silentalsa(const char*, int, const char*, int, const char*, ...) {}

// libasound prints every failed probe of a card on stderr ("ALSA lib ...: cannot find card '0'"),
// a screenful at each start on a machine without a sound device, although SDL then reports the
// failure itself (and the program shows it). The library is loaded only where it exists; the handle
// stays open so SDL's own loading finds it with the handler set.
void quietalsa() {
    static const bool done = [] {
        if (void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
            using thandler = void (*)(const char*, int, const char*, int, const char*, ...);
            if (auto set = reinterpret_cast<int (*)(thandler)>(dlsym(lib, "snd_lib_error_set_handler")))
                set(&silentalsa);
        }
        return true;
    }();
    (void)done;
}
} // namespace

tsoundoutputSDL::~tsoundoutputSDL() { shutdown(); }

bool tsoundoutputSDL::init() {
    Tsoundoutput::init();
    if (pagecount < 1 || pagesize < 1) fail("wrong number of pages or wrong page size");
    if (bytespersample != 1 && bytespersample != 2) fail("wrong sample size");
    // SDL would otherwise turn SIGINT and SIGTERM into quit events nobody reads: the program
    // could then not be interrupted or terminated.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    quietalsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) fail(std::string("SDL audio init failed: ") + SDL_GetError());
    subsystem = true;
    fb = framebytes();
    pagebytes = pagesize * fb;
    silencebyte = bytespersample == 1 ? 0x80 : 0;
    // Room for twice the queued pages or a second, whichever is more, as the device may take
    // its data in blocks that do not match our pages.
    capacity = uint64_t(std::max(pagesize * pagecount * 2, samplerateint));
    ring.assign(size_t(capacity) * fb, silencebyte);
    writepos = readpos = played = underrun = 0;
    notices = 0;
    nextnotice = uint64_t(pagesize);
    finaltime = 0;

    SDL_AudioSpec want{}, have{};
    want.freq = samplerateint;
    want.format = bytespersample == 1 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = uint8_t(channels);
    want.samples = uint16_t(std::clamp(pagesize, 64, 8192));
    want.callback = &callback;
    want.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) fail(std::string("SDL_OpenAudioDevice failed: ") + SDL_GetError());
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void tsoundoutputSDL::shutdown() {
    if (device) {
        finaltime = playedtime();
        SDL_CloseAudioDevice(device); // waits for a running callback to return
        device = 0;
    }
    if (subsystem) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem = false;
    }
    Tsoundoutput::shutdown();
}

void tsoundoutputSDL::callback(void* self, uint8_t* stream, int len) {
    static_cast<tsoundoutputSDL*>(self)->fillstream(stream, len);
}

void tsoundoutputSDL::fillstream(uint8_t* stream, int len) {
    const uint64_t frames = uint64_t(len / fb);
    const uint64_t r = readpos.load(std::memory_order_relaxed);
    const uint64_t w = writepos.load(std::memory_order_acquire);
    const uint64_t take = std::min(frames, w - r);
    for (uint64_t done = 0; done < take;) {
        const uint64_t at = (r + done) % capacity;
        const uint64_t n = std::min(take - done, capacity - at);
        std::memcpy(stream + done * fb, ring.data() + at * fb, size_t(n) * fb);
        done += n;
    }
    readpos.store(r + take, std::memory_order_release);
    if (take < frames) {
        std::memset(stream + take * fb, silencebyte, size_t(frames - take) * fb);
        underrun.fetch_add(frames - take, std::memory_order_relaxed);
    }
    // Every page the device plays, data or silence, is a notice: the emulation keeps its pace
    // also when it fell behind.
    const uint64_t p = played.load(std::memory_order_relaxed) + frames;
    played.store(p, std::memory_order_release);
    uint32_t n = 0;
    while (p >= nextnotice) {
        nextnotice += uint64_t(pagesize);
        ++n;
    }
    if (n) notices.fetch_add(n, std::memory_order_release);
}

int tsoundoutputSDL::writex(const uint8_t* samples, int frames) {
    if (!running || !device || frames <= 0) return 0;
    const uint64_t w = writepos.load(std::memory_order_relaxed);
    const uint64_t r = readpos.load(std::memory_order_acquire);
    // No more than the page queue ahead of the device; the rest is dropped.
    const uint64_t ahead = w - r;
    const uint64_t limit = std::min<uint64_t>(capacity, uint64_t(pagecount) * pagesize);
    const uint64_t n = ahead >= limit ? 0 : std::min<uint64_t>(uint64_t(frames), limit - ahead);
    for (uint64_t done = 0; done < n;) {
        const uint64_t at = (w + done) % capacity;
        const uint64_t m = std::min(n - done, capacity - at);
        std::memcpy(ring.data() + at * fb, samples + done * fb, size_t(m) * fb);
        done += m;
    }
    writepos.store(w + n, std::memory_order_release);
    return int(n);
}

void tsoundoutputSDL::writepage(const uint8_t* page) {
    writex(page, pagesize);
    ++pageswritten;
}

double tsoundoutputSDL::playedtime() {
    if (!device) return finaltime;
    return samplerate > 0 ? double(played.load(std::memory_order_acquire)) / samplerate : 0;
}

void tsoundoutputSDL::dispatchnotices() {
    uint32_t n = notices.exchange(0, std::memory_order_acquire);
    while (n-- > 0)
        if (!notifypagedone()) return;
}

void tsoundoutputSDL::waitnotice(std::chrono::microseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (notices.load(std::memory_order_acquire) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void registersdlsoundoutput() {
    registersoundoutput("SDL", []() -> Tsoundoutput* { return new tsoundoutputSDL; });
}

} // namespace yub
