#include "cart/archive.h"
#include "cart/romheader.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include <zlib.h>

namespace yub {

namespace {
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

struct tmember {
    int method = 0;
    const uint8_t* data = nullptr;
    size_t complen = 0; // compressed bytes available in the archive
    uint64_t size = 0;  // decompressed size the archive states
    uint32_t crc = 0;
    std::string name; // as the archive names it, for the messages
};

bool fail(std::string& messages, const std::string& text) {
    addloadmessage(messages, text);
    return false;
}

bool parsegzip(const uint8_t* d, size_t size, tmember& m, std::string& messages) {
    if (size < 18) return fail(messages, "Could not unzip gameboy rom from archive");
    const uint8_t flags = d[3];
    size_t pos = 10;
    if (flags & 4) pos = pos + 2 <= size ? pos + 2 + le16(d + pos) : size;
    auto skipzstring = [&] {
        while (pos < size && d[pos] != 0) ++pos;
        pos = std::min(pos + 1, size);
    };
    if (flags & 8) {
        const size_t from = pos;
        skipzstring();
        m.name.assign(reinterpret_cast<const char*>(d + from), pos > from ? pos - from - 1 : 0);
    }
    if (flags & 0x10) skipzstring();
    if (flags & 2) pos += 2;
    m.method = d[2];
    m.crc = le32(d + size - 8);
    m.size = le32(d + size - 4);
    m.data = d + std::min(pos, size);
    // A header running into the trailer leaves no data; decoding then runs out of input.
    m.complen = pos < size - 8 ? size - 8 - pos : 0;
    return true;
}

bool romname(const uint8_t* name, size_t len) {
    std::string n(reinterpret_cast<const char*>(name), len);
    for (char& c : n) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* ext : {".GB", ".GBC", ".GMB", ".SGB", ".CGB"})
        if (n.size() >= std::strlen(ext) &&
            n.compare(n.size() - std::strlen(ext), std::string::npos, ext) == 0)
            return true;
    return false;
}

bool parsezip(const uint8_t* d, size_t size, tmember& m, std::string& messages) {
    // The end-of-central-directory record, searched backwards past any archive comment.
    size_t p = 0;
    for (size_t i = size >= 22 ? size - 22 : 0; i >= 1; --i)
        if (le32(d + i) == 0x06054B50) {
            p = i;
            break;
        }
    if (p == 0) return fail(messages, "invalid zip file 2");
    if (le16(d + p + 4) != 0 || le16(d + p + 6) != 0)
        return fail(messages, "multiple volume zip not supported");
    const uint64_t n = le16(d + p + 10), s = le32(d + p + 12), o = le32(d + p + 16);
    if (o + s > p || int32_t(o) < 0 || s < 47 * n) return fail(messages, "invalid zip file 1");

    const uint64_t dirend = o + s; // <= p, so every entry read below lies inside the archive
    uint64_t e = o;
    bool found = false;
    for (uint64_t i = 0; i < n; ++i) {
        if (dirend < e + 47) return fail(messages, "invalid zip file 3");
        const uint8_t* c = d + e;
        const uint32_t namelen = le16(c + 28);
        const uint64_t len = 46 + uint64_t(namelen) + le16(c + 30) + le16(c + 32);
        if (dirend < e + len || le32(c) != 0x02014B50 || namelen == 0 || namelen > 255)
            return fail(messages, "invalid zip file 4");
        const int method = int(le16(c + 10));
        if (int32_t(le32(c + 24)) > 0 && int32_t(le32(c + 20)) > 0 && (method == 0 || method == 8) &&
            romname(c + 46, namelen)) {
            m.method = method;
            m.complen = le32(c + 20);
            m.size = le32(c + 24);
            m.crc = le32(c + 16);
            m.name.assign(reinterpret_cast<const char*>(c + 46), namelen);
            // Bit 0 of the flags: encrypted data, which would decode as garbage.
            if (le16(c + 8) & 1) return fail(messages, "encrypted member in zip not supported: " + m.name);
            found = true;
            break;
        }
        e += len;
    }
    if (!found) return fail(messages, "No suitable rom file found in zip");

    const uint64_t local = le32(d + e + 42);
    if (local + 30 > size || le32(d + local) != 0x04034B50) return fail(messages, "invalid zip file 5");
    if (le16(d + local + 6) & 1) return fail(messages, "encrypted member in zip not supported: " + m.name);
    const uint64_t start = local + 30 + le16(d + local + 26) + le16(d + local + 28);
    if (start >= o) return fail(messages, "invalid zip file 6");
    m.data = d + start;
    // Data stated to run past the end of the archive is cut there; decoding then reports it.
    m.complen = std::min<uint64_t>(m.complen, size - start);
    return true;
}
} // namespace

tinflateresult inflateraw(const uint8_t* in, size_t inlen, uint8_t* out, size_t outlen, size_t* produced) {
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return tinflateresult::error;
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = uInt(inlen);
    zs.next_out = out;
    zs.avail_out = uInt(outlen);
    static const uint8_t zeros[64] = {};
    uint8_t spill[1];
    bool full = false;
    size_t zerosfed = 0;
    tinflateresult result = tinflateresult::error;
    for (;;) {
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            result = full && zs.avail_out == 0 ? tinflateresult::wrotepastend : tinflateresult::ok;
            break;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        if (full && zs.avail_out == 0) { // a byte beyond the stated size
            result = tinflateresult::wrotepastend;
            break;
        }
        if (!full && zs.avail_out == 0) {
            // The image is complete; anything the stream still produces goes past its end.
            full = true;
            zs.next_out = spill;
            zs.avail_out = 1;
            continue;
        }
        if (zs.avail_in == 0) {
            if (!full) {
                result = tinflateresult::readpastend;
                break;
            }
            // With the image complete, an exhausted input reads as zero bits: a stream cut just before
            // its final end-of-block code still ends cleanly. Zeros can never decode forever without
            // output, so the bound only guards against surprises.
            if (zerosfed > 1 << 16) break;
            zs.next_in = const_cast<Bytef*>(zeros);
            zs.avail_in = sizeof zeros;
            zerosfed += sizeof zeros;
            continue;
        }
        if (rc == Z_BUF_ERROR) break; // no progress with input and room: cannot happen, but never spin
    }
    if (produced) *produced = full ? outlen : outlen - zs.avail_out;
    inflateEnd(&zs);
    return result;
}

tarchiveresult unpackarchive(const uint8_t* data, size_t size, std::string& messages) {
    tarchiveresult r;
    tmember m;
    const bool gzip = size >= 3 && data[0] == 0x1F && data[1] == 0x8B && (data[2] == 8 || data[2] == 0);
    if (!(gzip ? parsegzip(data, size, m, messages) : parsezip(data, size, m, messages))) return r;

    // The stated size decides the allocation, so it is bounded like a plain ROM file.
    if (m.size == 0 || m.size > maxromsize) {
        addloadmessage(messages, "Could not unzip gameboy rom from archive");
        return r;
    }
    tmemblock image(size_t(m.size));
    size_t produced = image.size();
    if (m.method == 8) {
        switch (inflateraw(m.data, m.complen, image.data(), image.size(), &produced)) {
            case tinflateresult::ok: break;
            case tinflateresult::readpastend: addloadmessage(messages, "Inflator read past end"); return r;
            case tinflateresult::wrotepastend: addloadmessage(messages, "Inflator wrote past end"); return r;
            case tinflateresult::error:
                addloadmessage(messages, "Could not unzip gameboy rom from archive");
                return r;
        }
    } else if (m.method == 0) {
        if (m.complen != m.size) {
            addloadmessage(messages, "uncompressed size difference");
            return r;
        }
        std::memcpy(image.data(), m.data, m.complen);
    } else {
        addloadmessage(messages, "Unsupported compression");
        return r;
    }
    // A damaged archive decodes to the wrong bytes as often as it fails to decode: the CRC-32 the
    // archive states tells them apart. It covers what the stream holds; a stream that ends before the
    // stated size leaves the rest of the image zero.
    if (uint32_t(crc32(crc32(0, nullptr, 0), image.data(), uInt(produced))) != m.crc) {
        addloadmessage(messages,
                       "crc32 check fails: " + (m.name.empty() ? std::string("gzip data") : m.name));
        return r;
    }
    r.ok = true;
    r.image = std::move(image);
    return r;
}

} // namespace yub
