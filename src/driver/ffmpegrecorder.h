// Compressed recordings through FFmpeg's libraries: MP4 (H.264 and AAC), WebM (VP9 and Opus), an
// animated GIF and an animated PNG (both without sound, for sharing). The encoding runs on a
// thread of its own, as the AVI writer's does. Only this file's library links FFmpeg.
#pragma once
#include "driver/videorecorder.h"

namespace yub {

// The factory the driver's videoencoder takes.
tvideoencoderfactory ffmpegencoderfactory();

} // namespace yub
