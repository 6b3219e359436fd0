#include "driver/movie.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace yub {

namespace {
std::string fileerror(const std::string& what, const std::filesystem::path& file, int err) {
    return what + " " + file.string() + ": " + std::strerror(err);
}
} // namespace

std::unique_ptr<tdemo> tdemo::record(const std::filesystem::path& file) {
    std::unique_ptr<tdemo> d(new tdemo);
    d->out = std::fopen(file.c_str(), "wb");
    if (!d->out) throw tmovieerror(fileerror("cannot create movie file", file, errno));
    // Written through at once: a byte per frame is cheap, and a full disk shows up at the frame it
    // happens instead of being lost when the file is closed.
    std::setvbuf(d->out, nullptr, _IONBF, 0);
    return d;
}

std::unique_ptr<tdemo> tdemo::play(const std::filesystem::path& file, int32_t offset) {
    std::unique_ptr<tdemo> d(new tdemo);
    d->in = std::fopen(file.c_str(), "rb");
    if (!d->in) throw tmovieerror(fileerror("cannot open movie file", file, errno));
    // A folder opens on this system but reads nothing; say so now rather than play an empty movie.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        throw tmovieerror(fileerror("cannot read movie file", file, EISDIR));
    if (offset > 0 && std::fseek(d->in, offset, SEEK_SET) != 0)
        throw tmovieerror(fileerror("cannot read movie file", file, errno));
    d->offset = offset;
    return d;
}

tdemo::~tdemo() {
    if (out) std::fclose(out);
    if (in) std::fclose(in);
}

void tdemo::seek(int64_t frame) {
    if (frame < 0) return;
    if (out) {
        std::fflush(out);
        if (ftruncate(fileno(out), off_t(frame)) != 0 || std::fseek(out, long(frame), SEEK_SET) != 0) {
            error = std::string("movie recording stopped: ") + std::strerror(errno);
            std::fclose(out);
            out = nullptr;
        }
    } else if (in) {
        std::fseek(in, long(std::max<int64_t>(frame + offset, 0)), SEEK_SET);
    }
    index = frame;
}

void tdemo::frame(std::array<uint8_t, 4>& pads) {
    if (out) {
        if (std::fputc(pads[0], out) == EOF) {
            error = std::string("movie recording stopped: ") + std::strerror(errno);
            std::fclose(out);
            out = nullptr;
        }
    } else if (index + offset < 0) {
        pads[0] = 0;
    } else if (in) {
        // The frames come in order: each reads the file's next byte.
        const int c = std::fgetc(in);
        if (c != EOF) {
            pads[0] = uint8_t(c);
        } else {
            // Past the end the last state stays held.
            if (std::ferror(in)) error = std::string("movie playback stopped: ") + std::strerror(errno);
            std::fclose(in);
            in = nullptr;
        }
    }
    ++index;
}

} // namespace yub
