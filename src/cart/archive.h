// Reading a ROM image out of a zip or gzip archive held in memory. The containers are parsed here;
// zlib only decodes the raw DEFLATE data. Every offset and size the archive states is checked against
// the archive before use, and the image is never larger than maxromsize.
#pragma once
#include "cart/memblock.h"
#include <cstddef>
#include <cstdint>
#include <string>

namespace yub {

inline constexpr size_t maxromsize = 0x800000;

struct tarchiveresult {
    bool ok = false;
    tmemblock image;
};

// Unpacks the ROM of a gzip file or the first ROM-named member of a zip file. On failure the result
// is not ok and one line is appended to messages: among them a member that is encrypted or whose
// bytes do not match the archive's CRC-32, named as the archive names it.
tarchiveresult unpackarchive(const uint8_t* data, size_t size, std::string& messages);

enum class tinflateresult { ok, readpastend, wrotepastend, error };

// Decodes raw DEFLATE data into exactly outlen bytes of out. A stream that ends early leaves the rest
// of out as it was; one that needs more input than given, or would produce more output, says so.
// produced, when given, receives the bytes the stream decoded into out.
tinflateresult inflateraw(const uint8_t* in, size_t inlen, uint8_t* out, size_t outlen,
                          size_t* produced = nullptr);

} // namespace yub
