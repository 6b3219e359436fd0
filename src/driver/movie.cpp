#include "driver/movie.h"
#include <cerrno>
#include <cstring>
#include <fstream>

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
    std::ifstream in(file, std::ios::binary);
    if (!in) throw tmovieerror(fileerror("cannot open movie file", file, errno));
    d->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw tmovieerror(fileerror("cannot read movie file", file, errno));
    d->offset = offset;
    return d;
}

tdemo::~tdemo() {
    if (out) std::fclose(out);
}

void tdemo::frame(std::array<uint8_t, 4>& pads) {
    if (out) {
        if (std::fputc(pads[0], out) == EOF) {
            error = std::string("movie recording stopped: ") + std::strerror(errno);
            std::fclose(out);
            out = nullptr;
        }
    } else {
        const int64_t position = index + offset;
        if (position < 0)
            pads[0] = 0;
        else if (position < int64_t(data.size()))
            pads[0] = data[size_t(position)];
        // Past the end the last state stays held.
    }
    ++index;
}

} // namespace yub
