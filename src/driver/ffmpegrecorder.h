// Compressed recordings through FFmpeg's libraries: MP4 (H.264 and AAC), WebM (VP9 and Opus), an
// animated GIF and an animated PNG (both without sound, for sharing). The encoding runs on a
// thread of its own, as the AVI writer's does. The encoder lives in a module of its own
// ("yub-ffmpeg.so", the only code that links FFmpeg), loaded when the first such recording starts.
#pragma once
#include "driver/videorecorder.h"

namespace yub {

// The factory the driver's videoencoder takes: it loads the module (beside the program, or in
// ../lib/yub from it) on first use; without the module it says so as the recording's error.
tvideoencoderfactory ffmpegencoderfactory();

// The module's one entry point: a recorder, or null with the reason in error.
using topenrecorder = tvideorecorder* (*)(const std::filesystem::path& file, const tvideoformat& format,
                                          std::string& error);
inline constexpr const char* openrecordername = "yub_openrecorder";

} // namespace yub
