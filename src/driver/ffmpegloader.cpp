// Loads the compressed recordings' module on first use.
#include "driver/ffmpegrecorder.h"
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace yub {

namespace fs = std::filesystem;

namespace {

topenrecorder loadmodule(std::string& why) {
    static std::once_flag once;
    static topenrecorder open = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path();
        std::vector<fs::path> places{exe / "yub-ffmpeg.so", exe / ".." / "lib" / "yub" / "yub-ffmpeg.so"};
        // Tests, and a module kept elsewhere.
        if (const char* named = std::getenv("YUB_FFMPEG_MODULE"); named && *named)
            places.insert(places.begin(), named);
        for (const fs::path& p : places) {
            if (!fs::exists(p, ec)) continue;
            if (void* m = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                open = reinterpret_cast<topenrecorder>(dlsym(m, openrecordername));
                if (open) return;
            }
            failure = dlerror();
            return;
        }
        failure = "yub-ffmpeg.so is not beside the program";
    });
    why = failure;
    return open;
}

} // namespace

tvideoencoderfactory ffmpegencoderfactory() {
    return [](const fs::path& file, const tvideoformat& format,
              std::string& error) -> std::unique_ptr<tvideorecorder> {
        std::string why;
        const topenrecorder open = loadmodule(why);
        if (!open) {
            error = "Recording " + format.container + " files needs FFmpeg's module: " + why;
            return nullptr;
        }
        return std::unique_ptr<tvideorecorder>(open(file, format, error));
    };
}

} // namespace yub
