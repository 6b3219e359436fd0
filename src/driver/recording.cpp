// Recording: the name of a run's recordings, the bitmap series and the AVI file, fed from the
// frames the loop draws.
#include "driver/aviwriter.h"
#include "driver/mainloop.h"
#include "video/screenshot.h"
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace yub {

namespace fs = std::filesystem;

namespace {

// The prefix without extension, "-" unless it names a folder, and the local date and time, as
// "yub-2027-01-04_21-05-09": readable, and sorted by name they are sorted by time.
std::string recordingbase(const std::string& prefix) {
    std::string name = prefix;
    const size_t dot = name.rfind('.'), slash = name.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
    if (name.empty() || (name.back() != '/' && name.back() != '\\')) name += '-';
    const std::time_t t = std::time_t(std::llround(double(wallclock())));
    std::tm local{};
    char stamp[32] = "";
    if (localtime_r(&t, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return name + stamp;
}

// Any file a recording under this name would write.
bool recordingexists(const std::string& name) {
    std::error_code ec;
    for (const char* ext : {".avi", ".mp4", ".webm", ".gif", ".png", ".wav", "-00000.bmp", "-1.wav"})
        if (fs::exists(name + ext, ec)) return true;
    return false;
}

std::string padded(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%05d", int(n));
    return text;
}

} // namespace

void tmainloop::startrecording() {
    std::string prefix = settings.RecordPrefix;
    const fs::path& folder = recordingdir.empty() ? programdir : recordingdir;
    if (!prefix.empty() && fs::path(prefix).is_relative() && !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        prefix = (folder / prefix).string();
    }
    // Settings applied twice within a second start two recordings: the second one must not write
    // over the first.
    const std::string base = recordingbase(prefix);
    std::string name = base;
    for (int k = 2; recordingexists(name); ++k)
        name = std::string(base).append("-").append(std::to_string(k));
    recordname_ = name;
    recordframe = 0;
    recordclock = emulatedseconds = 0;
    pendingrecordframes = 0;
    if (!settings.RecordAVI) return;
    const bool border = sgbborder_ && settings.ScrnshotSgbBorder;
    tvideoformat f;
    f.container = recordformat(settings.RecordFormat);
    const tavirate rate = avirate(settings.Speed, settings.RecordHalfSpeed);
    f.rate = rate.rate, f.scale = rate.scale;
    f.width = border ? screenwidth() : 160;
    f.height = border ? screenheight() : 144;
    // The sound track plays at the pictures' pace: at another speed, without "Pitch", the
    // emulated second's samples last as long as its frames do in the file.
    const double sound = soundformat(settings).samplerate * (settings.Pitch ? 1.0 : settings.Speed);
    f.samplerate = f.container == "gif" ? 0 : uint32_t(std::lround(sound));
    f.channels = settings.SoundMono ? 1 : 2;
    f.bytespersample = settings.EightBits ? 1 : 2;
    std::string error;
    if (f.container == "avi") {
        auto avi = std::make_unique<taviwriter>();
        error = avi->open(name + ".avi", rate, settings.RecordAVIfourCC, f.width, f.height, avisplitsize,
                          {f.samplerate, uint16_t(f.channels), uint16_t(8 * f.bytespersample)});
        if (error.empty()) video = std::move(avi);
    } else if (!videoencoder) {
        error = "Recording " + f.container + " files is not available in this program; choose AVI.";
    } else {
        const std::string ext = f.container == "apng" ? ".png" : "." + f.container;
        video = videoencoder(name + ext, f, error);
    }
    if (!video) {
        settings.RecordAVI = false;
        window.messagebox(error, "error", mb_ok);
    }
}

void tmainloop::stoprecording() {
    if (!video) return;
    const std::string error = video->close();
    lastavifiles = video->files();
    video.reset();
    if (!error.empty()) {
        // A failure the writer thread met only at the end counts as one seen during the run.
        settings.RecordAVI = false;
        window.messagebox(error, "error", mb_ok);
    }
}

std::vector<fs::path> tmainloop::avifiles() const { return video ? video->files() : lastavifiles; }

int taudiotrack::writex(const uint8_t* samples, int frames) {
    if (armed && running && frames > 0)
        if (tvideorecorder* v = loop.videorecorder())
            v->addaudio(samples, size_t(frames) * size_t(framebytes()));
    return frames;
}

void taudiotrack::writepage(const uint8_t* page) {
    writex(page, pagesize);
    ++pageswritten;
}

std::string recordformat(const std::string& setting) {
    std::string f = setting;
    for (char& c : f) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"avi", "mp4", "webm", "gif", "apng"})
        if (f == known) return f;
    return "avi";
}

std::string tmainloop::recordingprogress() const {
    const double rate = settings.RecordHalfSpeed ? 29.86 : 59.73;
    const int seconds = int(recordframe / rate);
    char text[64];
    std::snprintf(text, sizeof text, "recording %d:%02d, %.1f MB", seconds / 60, seconds % 60,
                  video ? double(video->byteswritten()) / 1e6 : 0.0);
    return text;
}

void tmainloop::countrecordframes() {
    if (!settings.RecordMovie && !settings.RecordAVI) return;
    // One frame every 70224 clocks, or every second one: recordings run at the machine's rate
    // whatever the speed of the emulation.
    const long double step = (settings.RecordHalfSpeed ? 2 : 1) * 0.016742706298828125L;
    while (recordclock < emulatedseconds) {
        recordclock += step;
        ++pendingrecordframes;
        gb->lcd.drawnextframe = 1;
    }
}

void tmainloop::recordframes(bool drawn) {
    if (!drawn || !programloaded() || (pendingrecordframes == 0 && !screenshotrequested)) return;
    trgbimage picture;
    if (!capturepicture(picture)) {
        if (std::exchange(screenshotrequested, false))
            showmessage("screenshot failed: the picture cannot be read");
        return;
    }
    if (screenshotrequested) {
        screenshotrequested = false;
        writescreenshot(picture);
    }
    // With the LCD off no new picture comes for a while: the frames owed are written at once.
    const bool lcdoff = !(gb->lcd.LCDC & 0x80);
    while (pendingrecordframes > 0) {
        --pendingrecordframes;
        writerecordframe(picture);
        if (!lcdoff) break;
    }
}

void tmainloop::writerecordframe(const trgbimage& picture) {
    bool recorded = false;
    if (settings.RecordAVI && video) {
        video->addframe(picture);
        recorded = true;
        if (const std::string error = video->error(); !error.empty()) {
            // A full disk: the recording so far is kept, and the user told once.
            settings.RecordAVI = false;
            stoprecording();
        }
    }
    if (settings.RecordMovie) {
        const std::string file = recordname_ + "-" + padded(recordframe) + ".bmp";
        try {
            savebmp(file, picture);
            recorded = true;
        } catch (const std::exception& e) {
            settings.RecordMovie = false;
            window.messagebox(e.what(), "error", mb_ok);
        }
    }
    if (!recorded) return;
    ++recordframe;
    showcaptionmessage(video ? recordingprogress() : "recording frame: " + std::to_string(recordframe - 1));
}

} // namespace yub
