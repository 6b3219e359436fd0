#include "chunks/chunks.h"
#include <cstring>

namespace yub {

void tchunkbuffer::writechunk(const std::string& name, const void* data, size_t size) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    const uint32_t n = uint32_t(size);
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(n >> (8 * i)));
    const auto* d = static_cast<const uint8_t*>(data);
    if (size) bytes.insert(bytes.end(), d, d + size);
}

void tchunkbuffer::writeint(const std::string& name, int64_t value, size_t size) {
    uint8_t b[8];
    for (size_t i = 0; i < size && i < 8; ++i) b[i] = uint8_t(uint64_t(value) >> (8 * i));
    writechunk(name, b, size);
}

std::vector<tchunk> splitchunks(const uint8_t* image, size_t size) {
    std::vector<tchunk> chunks;
    size_t pos = 0;
    while (pos != size) {
        const size_t start = pos;
        for (;;) {
            if (pos >= size) throw tstateerror("reached end of file reading chunk name");
            const uint8_t c = image[pos];
            if (c == 0) break;
            if (c < 33 || c > 126) throw tstateerror("non-ascii in chunk name");
            ++pos;
        }
        tchunk ch;
        ch.name = std::string_view(reinterpret_cast<const char*>(image + start), pos - start);
        ++pos;
        if (size - pos < 4) throw tstateerror("reached end of file while reading chunk size");
        int32_t n = 0;
        std::memcpy(&n, image + pos, 4); // little-endian host
        pos += 4;
        if (n < 0) throw tstateerror("negative chunk size");
        if (size - pos < size_t(n)) throw tstateerror("reached end of file while reading chunk data");
        ch.data = image + pos;
        ch.size = size_t(n);
        pos += size_t(n);
        chunks.push_back(ch);
    }
    return chunks;
}

namespace {
[[noreturn]] void wrongtype(const char* type) {
    throw tstateerror(std::string("excepted data type ") + type + ", wrong size");
}
} // namespace

bool tloadstate::readbool() const {
    if (size != 1) wrongtype("boolean");
    return data[0] != 0;
}

uint8_t tloadstate::readbyte() const {
    if (size != 1) wrongtype("byte");
    return data[0];
}

uint16_t tloadstate::readword() const {
    if (size != 2) wrongtype("word");
    return uint16_t(data[0] | data[1] << 8);
}

int32_t tloadstate::readlongint() const {
    if (size != 4) wrongtype("longint");
    return int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                   uint32_t(data[3]) << 24);
}

const uint8_t* tloadstate::readblob(long n) const {
    if (n >= 0 && size != size_t(n))
        throw tstateerror("excepted data size " + std::to_string(n) + ", wrong size");
    return data;
}

namespace fieldio {
void fieldput(uint8_t*& p, const tbytes& b) {
    std::memcpy(p, b.p, b.n);
    p += b.n;
}
void fieldget(const uint8_t*& p, tbytes b) {
    std::memcpy(b.p, p, b.n);
    p += b.n;
}
} // namespace fieldio

} // namespace yub
