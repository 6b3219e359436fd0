// Zip and gzip files built in the tests with zlib's deflate, with every field open to corruption.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace carttest {

// Compresses in one call into a buffer sized beforehand, then trims it to what was written.
inline std::vector<uint8_t> deflateraw(const std::vector<uint8_t>& in) {
    z_stream zs{};
    // Negative window bits ask for a raw stream without zlib's own header and trailer, because zip
    // and gzip wrap the data in their own.
    deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The upper bound leaves room for the whole stream, so a single deflate with Z_FINISH can
    // complete it.
    std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())));
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// The inner call with a null pointer returns the starting value for the running checksum.
inline uint32_t crcof(const std::vector<uint8_t>& d) {
    return uint32_t(crc32(crc32(0, nullptr, 0), d.data(), uInt(d.size())));
}

// Appends the low 16 bits, low byte first; higher bits are dropped. Through put32, 0x04034B50
// becomes 50 4B 03 04.
inline void put16(std::vector<uint8_t>& o, uint32_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& o, uint32_t v) {
    put16(o, v & 0xFFFF);
    put16(o, v >> 16);
}
// Overwrites bytes in place, so the recorded offsets stay valid after a field is corrupted; both
// bytes must already exist.
inline void set16(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    o[at] = uint8_t(v);
    o[at + 1] = uint8_t(v >> 8);
}
inline void set32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    set16(o, at, v & 0xFFFF);
    set16(o, at + 2, v >> 16);
}

struct tzipentry {
    std::string name;
    std::vector<uint8_t> content;
    // Only 8 compresses the content. Another number is still written to both headers, but the
    // content follows as it is.
    int method = 8;
    // Overrides of what the central directory states; -1 keeps the true value.
    int64_t csize = -1, usize = -1, crc = -1;
    // Count of zero bytes added after the name in the local header only. The central directory
    // states no extra field, so a reader must take the data's start from the local header: 30 + 4
    // + 10 = 44 bytes in for a four-letter name and 10 here.
    uint16_t localextra = 0;
};

// The finished archive and where its records begin, so a test can patch a chosen field with set16
// or set32. Both offset lists run in the order of the entries.
struct tzipbuilt {
    std::vector<uint8_t> bytes;
    std::vector<size_t> localoffsets, centraloffsets;
    size_t eocd = 0;
};

// Writes the local headers with their data, then the central directory, then the end record, since
// each later part needs offsets or sizes from the earlier ones. No entries leaves just the 22-byte
// end record and the comment.
inline tzipbuilt makezip(const std::vector<tzipentry>& entries, const std::string& comment = "") {
    tzipbuilt z;
    std::vector<std::vector<uint8_t>> stored;
    for (const tzipentry& e : entries) {
        std::vector<uint8_t> data = e.method == 8 ? deflateraw(e.content) : e.content;
        z.localoffsets.push_back(z.bytes.size());
        auto& o = z.bytes;
        put32(o, 0x04034B50);
        put16(o, 20), put16(o, 0), put16(o, uint32_t(e.method)), put16(o, 0), put16(o, 0x21);
        put32(o, crcof(e.content)), put32(o, uint32_t(data.size())), put32(o, uint32_t(e.content.size()));
        put16(o, uint32_t(e.name.size())), put16(o, e.localextra);
        o.insert(o.end(), e.name.begin(), e.name.end());
        o.insert(o.end(), e.localextra, 0);
        o.insert(o.end(), data.begin(), data.end());
        // Kept for the second loop, which needs the compressed size again.
        stored.push_back(std::move(data));
    }
    const size_t cd = z.bytes.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const tzipentry& e = entries[i];
        auto& o = z.bytes;
        z.centraloffsets.push_back(o.size());
        put32(o, 0x02014B50);
        put16(o, 20), put16(o, 20), put16(o, 0), put16(o, uint32_t(e.method)), put16(o, 0), put16(o, 0x21);
        // Zero counts as an override too. The local header keeps the true values, so an override
        // makes the two disagree.
        put32(o, e.crc >= 0 ? uint32_t(e.crc) : crcof(e.content));
        put32(o, e.csize >= 0 ? uint32_t(e.csize) : uint32_t(stored[i].size()));
        put32(o, e.usize >= 0 ? uint32_t(e.usize) : uint32_t(e.content.size()));
        put16(o, uint32_t(e.name.size())), put16(o, 0), put16(o, 0), put16(o, 0), put16(o, 0);
        put32(o, 0), put32(o, uint32_t(z.localoffsets[i]));
        o.insert(o.end(), e.name.begin(), e.name.end());
    }
    z.eocd = z.bytes.size();
    auto& o = z.bytes;
    put32(o, 0x06054B50);
    put16(o, 0), put16(o, 0), put16(o, uint32_t(entries.size())), put16(o, uint32_t(entries.size()));
    put32(o, uint32_t(z.eocd - cd)), put32(o, uint32_t(cd)), put16(o, uint32_t(comment.size()));
    o.insert(o.end(), comment.begin(), comment.end());
    return z;
}

// Bits of the gzip header's flag byte, which can be combined.
enum tgzipfield : unsigned { gz_hcrc = 2, gz_extra = 4, gz_name = 8, gz_comment = 0x10 };

// Optional fields go out in the order the format fixes, extra, name, comment, header checksum,
// which is not the order of their bits.
inline std::vector<uint8_t> makegzip(const std::vector<uint8_t>& content, unsigned fields = gz_name,
                                     int method = 8) {
    std::vector<uint8_t> o = {0x1F, 0x8B, uint8_t(method), uint8_t(fields), 0, 0, 0, 0, 0, 3};
    if (fields & gz_extra) {
        // The length covers the two id bytes, the two-byte length 1 and one data byte.
        put16(o, 5);
        o.insert(o.end(), {'A', 'B', 1, 0, 9});
    }
    if (fields & gz_name) {
        const char n[] = "game.gb";
        // sizeof includes the closing zero, which ends the name in the file.
        o.insert(o.end(), n, n + sizeof n);
    }
    if (fields & gz_comment) {
        const char c[] = "a comment";
        o.insert(o.end(), c, c + sizeof c);
    }
    // A fixed number, not computed from the header.
    if (fields & gz_hcrc) put16(o, 0x1234);
    const std::vector<uint8_t> data = method == 8 ? deflateraw(content) : content;
    o.insert(o.end(), data.begin(), data.end());
    // The trailer describes the uncompressed content, whatever the method.
    put32(o, crcof(content));
    put32(o, uint32_t(content.size()));
    return o;
}

} // namespace carttest
