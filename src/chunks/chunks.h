// The chunk layer of state files: a chunk is its name (printable ASCII without blanks), a zero
// byte, a signed 32-bit little-endian length and that many bytes of data. Writers emit chunks one by
// one; the reader splits a whole file into chunks before anything is applied, and each component's
// taker reads the typed values of the chunks it knows through `tloadstate`.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace yub {

// A state file that cannot be read, with the text the user sees.
class tstateerror : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What every component's chunk writer writes to: named blobs and named integers.
class tchunkwriter {
  public:
    virtual ~tchunkwriter() = default;
    virtual void writechunk(const std::string& name, const void* data, size_t size) = 0;
    // value as a little-endian integer of size bytes (1, 2 or 4)
    virtual void writeint(const std::string& name, int64_t value, size_t size) = 0;
};

// Collects the chunks in memory as a file holds them.
class tchunkbuffer : public tchunkwriter {
  public:
    void writechunk(const std::string& name, const void* data, size_t size) override;
    void writeint(const std::string& name, int64_t value, size_t size) override;
    std::vector<uint8_t> bytes;
};

// One chunk of a file image: the name and the data are views into the image.
struct tchunk {
    std::string_view name;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Splits a file image into its chunks, from the first byte to the last; a broken frame raises
// tstateerror with the reader's text and nothing has been applied yet.
std::vector<tchunk> splitchunks(const uint8_t* image, size_t size);

// The current chunk and its typed reads. A read whose size does not fit raises tstateerror.
class tloadstate {
  public:
    explicit tloadstate(const tchunk& c) : name(c.name), data(c.data), size(c.size) {}
    std::string_view name;
    const uint8_t* data;
    size_t size;

    bool is(std::string_view n) const { return name == n; }
    bool readbool() const;
    uint8_t readbyte() const;
    uint16_t readword() const;
    int32_t readlongint() const;
    // The data, which must be exactly n bytes long; n = -1 takes any size.
    const uint8_t* readblob(long n) const;
    std::string readtext() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// --- records as fixed-size blobs -----------------------------------------------------------------
// A component lists the fields of a record once; the same list writes the blob and takes it back.
// Integers and enums are little-endian of their own size, bools one byte, arrays element by element;
// a record type of its own gets fieldsize, fieldput and fieldget overloads in its namespace.

struct tbytes { // a raw memory region inside a record
    uint8_t* p;
    size_t n;
};

namespace fieldio {
template <class T> constexpr bool plain = std::is_integral_v<T> || std::is_enum_v<T>;
template <class T, bool E = std::is_enum_v<T>> struct tunsigned { using type = std::make_unsigned_t<T>; };
template <class T> struct tunsigned<T, true> {
    using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};

template <class T>
requires plain<T> size_t fieldsize(const T&) { return std::is_same_v<T, bool> ? 1 : sizeof(T); }
inline size_t fieldsize(const tbytes& b) { return b.n; }
template <class T, size_t N> size_t fieldsize(const std::array<T, N>& a) {
    return N ? N * fieldsize(a[0]) : 0;
}

template <class T>
requires plain<T>
void fieldput(uint8_t*& p, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        *p++ = v ? 1 : 0;
    } else {
        using U = typename tunsigned<T>::type;
        const U u = U(v);
        for (size_t i = 0; i < sizeof(T); ++i) *p++ = uint8_t(u >> (8 * i));
    }
}
void fieldput(uint8_t*& p, const tbytes& b);
template <class T, size_t N> void fieldput(uint8_t*& p, const std::array<T, N>& a) {
    for (const T& v : a) fieldput(p, v);
}

template <class T>
requires plain<T>
void fieldget(const uint8_t*& p, T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        v = *p++ != 0;
    } else {
        using U = typename tunsigned<T>::type;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) u = U(u | U(U(*p++) << (8 * i)));
        v = T(u);
    }
}
void fieldget(const uint8_t*& p, tbytes b);
template <class T, size_t N> void fieldget(const uint8_t*& p, std::array<T, N>& a) {
    for (T& v : a) fieldget(p, v);
}
} // namespace fieldio

template <class... T> void writefields(tchunkwriter& w, const std::string& name, const T&... fields) {
    using namespace fieldio;
    std::vector<uint8_t> buf((0 + ... + fieldsize(fields)));
    uint8_t* p = buf.data();
    (fieldput(p, fields), ...);
    w.writechunk(name, buf.data(), buf.size());
}

// Takes a record written by writefields: the chunk must have exactly the record's size.
template <class... T> void readfields(const tloadstate& c, T&&... fields) {
    using namespace fieldio;
    const uint8_t* p = c.readblob(long((0 + ... + fieldsize(fields))));
    (fieldget(p, fields), ...);
}

} // namespace yub
