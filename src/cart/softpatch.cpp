#include "cart/softpatch.h"
#include <cstring>
#include <fstream>
#include <zlib.h>

namespace yub {

namespace fs = std::filesystem;

namespace {

uint32_t crcof(std::span<const uint8_t> bytes) {
    uLong c = crc32(0, nullptr, 0);
    // zlib takes at most 4 GiB a call; patches and images are far smaller.
    return uint32_t(crc32(c, bytes.data(), uInt(bytes.size())));
}

uint32_t le32(std::span<const uint8_t> p, size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

// A cursor over the patch that refuses to read past its end (or past the footer).
struct treader {
    std::span<const uint8_t> bytes;
    size_t at = 0, end = 0;
    uint8_t byte() {
        if (at >= end) throw tpatcherror("the patch ends too soon (damaged or cut short)");
        return bytes[at++];
    }
    // The variable-length numbers of UPS and BPS: seven bits a byte, the last byte's top bit set,
    // each further byte adding one more of its place (so every number has one spelling).
    uint64_t number() {
        uint64_t data = 0, shift = 1;
        for (;;) {
            const uint8_t x = byte();
            data += (x & 0x7F) * shift;
            if (x & 0x80) return data;
            if (shift > (uint64_t(1) << 49))
                throw tpatcherror("the patch holds a number out of range (damaged)");
            shift <<= 7;
            data += shift;
        }
    }
};

std::vector<uint8_t> ips(std::span<const uint8_t> image, std::span<const uint8_t> patch, size_t maxsize) {
    std::vector<uint8_t> out(image.begin(), image.end());
    treader r{patch, 5, patch.size()};
    auto grow = [&](size_t to) {
        if (to > maxsize) throw tpatcherror("the patch writes past the largest ROM image (damaged?)");
        if (to > out.size()) out.resize(to, 0);
    };
    for (;;) {
        const size_t offset = size_t(r.byte()) << 16 | size_t(r.byte()) << 8 | r.byte();
        if (offset == 0x454F46) { // "EOF"
            // An extension some tools write: the image's new length after the marker.
            if (patch.size() - r.at >= 3) {
                const size_t length = size_t(r.byte()) << 16 | size_t(r.byte()) << 8 | r.byte();
                if (length > maxsize) throw tpatcherror("the patch asks for an image larger than a ROM");
                out.resize(length, 0);
            }
            return out;
        }
        size_t size = size_t(r.byte()) << 8 | r.byte();
        if (size > 0) {
            grow(offset + size);
            for (size_t i = 0; i < size; ++i) out[offset + i] = r.byte();
        } else {
            size = size_t(r.byte()) << 8 | r.byte();
            const uint8_t value = r.byte();
            grow(offset + size);
            std::memset(out.data() + offset, value, size);
        }
    }
}

// The footer of UPS and BPS: the checksums of the image the patch fits, of the result, and of the
// patch itself. The patch's own is checked first: a damaged file says so rather than blaming the ROM.
struct tfooter {
    uint32_t source = 0, target = 0;
};
tfooter footer(std::span<const uint8_t> patch, size_t minimum) {
    if (patch.size() < minimum + 12) throw tpatcherror("the patch is too short (damaged or cut short)");
    const size_t f = patch.size() - 12;
    if (crcof(patch.first(patch.size() - 4)) != le32(patch, f + 8))
        throw tpatcherror("the patch is damaged (its checksum does not match)");
    return {le32(patch, f), le32(patch, f + 4)};
}

void checksource(std::span<const uint8_t> image, uint64_t size, uint32_t crc) {
    if (image.size() != size || crcof(image) != crc)
        throw tpatcherror("the patch was made for another ROM image (its size or checksum differs)");
}

void checktarget(std::span<const uint8_t> out, uint32_t crc) {
    if (crcof(out) != crc) throw tpatcherror("the patched image is not the one the patch promises (damaged)");
}

std::vector<uint8_t> ups(std::span<const uint8_t> image, std::span<const uint8_t> patch, size_t maxsize) {
    const tfooter sums = footer(patch, 4);
    treader r{patch, 4, patch.size() - 12};
    const uint64_t sourcesize = r.number(), targetsize = r.number();
    checksource(image, sourcesize, sums.source);
    if (targetsize > maxsize) throw tpatcherror("the patch asks for an image larger than a ROM");
    std::vector<uint8_t> out(size_t(targetsize), 0);
    std::memcpy(out.data(), image.data(), std::min(image.size(), out.size()));
    uint64_t p = 0;
    while (r.at < r.end) {
        p += r.number();
        for (;;) {
            const uint8_t x = r.byte();
            if (p < out.size())
                out[size_t(p)] ^= x;
            else if (x != 0)
                throw tpatcherror("the patch writes past the image it makes (damaged)");
            ++p;
            if (x == 0) break;
        }
    }
    checktarget(out, sums.target);
    return out;
}

std::vector<uint8_t> bps(std::span<const uint8_t> image, std::span<const uint8_t> patch, size_t maxsize) {
    const tfooter sums = footer(patch, 4);
    treader r{patch, 4, patch.size() - 12};
    const uint64_t sourcesize = r.number(), targetsize = r.number(), metadata = r.number();
    if (metadata > r.end - r.at) throw tpatcherror("the patch ends too soon (damaged or cut short)");
    r.at += size_t(metadata);
    checksource(image, sourcesize, sums.source);
    if (targetsize > maxsize) throw tpatcherror("the patch asks for an image larger than a ROM");
    std::vector<uint8_t> out(size_t(targetsize), 0);
    size_t written = 0;
    int64_t sourcerelative = 0, targetrelative = 0;
    auto damaged = [] { return tpatcherror("the patch reaches outside its images (damaged)"); };
    auto offset = [&](int64_t& relative) {
        const uint64_t d = r.number();
        const int64_t step = int64_t(d >> 1);
        relative += d & 1 ? -step : step;
    };
    while (r.at < r.end) {
        const uint64_t data = r.number();
        const uint64_t length = (data >> 2) + 1;
        if (length > out.size() - written) throw damaged();
        switch (data & 3) {
            case 0: // the source's bytes at the same place
                if (written + length > image.size()) throw damaged();
                std::memcpy(out.data() + written, image.data() + written, size_t(length));
                break;
            case 1: // bytes of the patch
                for (uint64_t i = 0; i < length; ++i) out[written + i] = r.byte();
                break;
            case 2: // the source's bytes from elsewhere
                offset(sourcerelative);
                if (sourcerelative < 0 || uint64_t(sourcerelative) + length > image.size()) throw damaged();
                std::memcpy(out.data() + written, image.data() + sourcerelative, size_t(length));
                sourcerelative += int64_t(length);
                break;
            case 3: // bytes already made, byte by byte (a run may repeat what it is making)
                offset(targetrelative);
                for (uint64_t i = 0; i < length; ++i) {
                    if (targetrelative < 0 || uint64_t(targetrelative) >= written + i) throw damaged();
                    out[written + i] = out[size_t(targetrelative++)];
                }
                break;
        }
        written += size_t(length);
    }
    if (written != out.size()) throw tpatcherror("the patch ends before the image it makes (damaged)");
    checktarget(out, sums.target);
    return out;
}

} // namespace

fs::path patchbeside(const fs::path& rom) {
    std::error_code ec;
    for (const char* ext : {".ips", ".ups", ".bps", ".IPS", ".UPS", ".BPS"}) {
        fs::path p = rom;
        p.replace_extension(ext);
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::vector<uint8_t> applypatch(std::span<const uint8_t> image, std::span<const uint8_t> patch,
                                size_t maxsize) {
    auto starts = [&](const char* magic) {
        const size_t n = std::strlen(magic);
        return patch.size() >= n && std::memcmp(patch.data(), magic, n) == 0;
    };
    if (starts("PATCH")) return ips(image, patch, maxsize);
    if (starts("UPS1")) return ups(image, patch, maxsize);
    if (starts("BPS1")) return bps(image, patch, maxsize);
    throw tpatcherror("not an IPS, UPS or BPS patch");
}

std::vector<uint8_t> applypatchfile(std::span<const uint8_t> image, const fs::path& file, size_t maxsize) {
    const std::string name = file.filename().string();
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!in || ec) throw tpatcherror("The patch " + name + " cannot be read.");
    if (size > maxpatchfile)
        throw tpatcherror("The patch " + name + " is too large to be a patch for a ROM.");
    std::vector<uint8_t> patch(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(patch.data()), std::streamsize(patch.size())))
        throw tpatcherror("The patch " + name + " cannot be read.");
    try {
        return applypatch(image, patch, maxsize);
    } catch (const tpatcherror& e) {
        throw tpatcherror("The patch " + name + " cannot be applied: " + e.what() + ".");
    }
}

} // namespace yub
