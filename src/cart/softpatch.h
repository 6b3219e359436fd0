// Soft patches: an IPS, UPS or BPS file applied to a ROM image as it loads, so a translation or a
// hack plays without a patched copy of the game on disk. UPS and BPS name the checksums of the
// image they fit and of the result; a patch made for another image is refused with a message that
// says so. Every offset and length in a patch is checked against the images: a damaged or hostile
// file is a message, never a write out of bounds.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace yub {

class tpatcherror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest patch file read, and the largest image a patch may make (a Game Boy ROM is at most
// 8 MiB; a patch may grow an image up to that).
inline constexpr size_t maxpatchfile = 16u << 20;

// The patch beside a ROM file: the same name with ".ips", ".ups" or ".bps" (the first one found,
// in that order, also in upper case); empty when there is none.
std::filesystem::path patchbeside(const std::filesystem::path& rom);

// The image with the patch applied; the format is told by the patch's first bytes. Throws
// tpatcherror with the reason (not a patch, damaged, made for another image).
std::vector<uint8_t> applypatch(std::span<const uint8_t> image, std::span<const uint8_t> patch,
                                size_t maxsize);

// Reads a patch file and applies it; the message names the file.
std::vector<uint8_t> applypatchfile(std::span<const uint8_t> image, const std::filesystem::path& patch,
                                    size_t maxsize);

} // namespace yub
