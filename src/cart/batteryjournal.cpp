/*
 * Stores the full new contents of a battery file under a name derived from its path, and copies
 * them back into place if an overwrite was cut short. Writing, dropping and replaying each work
 * out that name afresh from the target, so they meet at one file only while the working directory,
 * the environment and the usable folders stay the same. A journal consists of a magic line, the
 * target's path, a length, a CRC-32 and the data, and replay accepts it only if all of these
 * agree.
 */
#include "cart/batteryjournal.h"
#include "cart/savefile.h"
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace yub {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view magic = "yub battery journal 1\n";

// Only the text is normalised: "saves/../a.sav" and "a.sav" agree, but a symbolic link and the
// file it leads to get separate journals.
std::string absolutetext(const fs::path& p) {
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    return (ec ? p : a).lexically_normal().string();
}

// zlib takes the length as a uInt, which is narrower than size_t on 64-bit systems, so long data
// goes in pieces of at most 1 GiB, each continuing from the CRC so far.
uint32_t crcof(const uint8_t* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const uInt n = uInt(std::min<size_t>(length, 1u << 30));
        crc = crc32(crc, data, n);
        data += n;
        length -= n;
    }
    return uint32_t(crc);
}

void putword(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t getword(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

} // namespace

fs::path batteryjournalfolder() {
    std::vector<fs::path> candidates;
    // A relative value is passed over. The temporary folder must stay the last candidate, since
    // its position is what marks it as shared below.
    if (const char* v = std::getenv("XDG_STATE_HOME"); v && *v == '/')
        candidates.push_back(fs::path(v) / "yub");
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        candidates.push_back(fs::path(h) / ".local/state/yub");
    std::error_code ec;
    candidates.push_back(fs::temp_directory_path(ec) / ("yub-" + std::to_string(::getuid())));
    // The first that this user can write to (made when missing); in the shared temporary folder only
    // a folder of this user's own, so nobody else can read the saves or plant links there.
    for (size_t i = 0; i < candidates.size(); ++i) {
        const fs::path& c = candidates[i];
        const bool shared = i + 1 == candidates.size();
        if (shared)
            (void)::mkdir(c.c_str(), 0700);
        else
            fs::create_directories(c, ec);
        struct stat st {};
        // lstat does not follow links, so a link in the folder's place fails the directory test
        // even when it leads to a directory.
        if (::lstat(c.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(c.c_str(), W_OK | X_OK) != 0)
            continue;
        if (shared && (st.st_uid != ::getuid() || (st.st_mode & 077))) continue;
        return c;
    }
    return candidates.front();
}

fs::path batteryjournalfile(const fs::path& target) {
    const std::string full = absolutetext(target);
    // FNV-1a of the whole path tells apart files of the same name.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : full) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return batteryjournalfolder() / (fs::path(full).filename().string() + "-" + hex + ".journal");
}

int writebatteryjournal(const fs::path& target, const uint8_t* data, size_t length) {
    const fs::path file = batteryjournalfile(target);
    std::vector<uint8_t> bytes(magic.begin(), magic.end());
    const std::string full = absolutetext(target);
    bytes.insert(bytes.end(), full.begin(), full.end());
    bytes.push_back('\n');
    putword(bytes, length, 8);
    putword(bytes, crcof(data, length), 4);
    bytes.insert(bytes.end(), data, data + length);
    return atomicwriteerror(file, bytes.data(), bytes.size());
}

void dropbatteryjournal(const fs::path& target) {
    std::error_code ec;
    fs::remove(batteryjournalfile(target), ec);
}

bool replaybatteryjournal(const fs::path& target) {
    const fs::path file = batteryjournalfile(target);
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return false;
    const std::string full = absolutetext(target);
    // The 12 is the 8-byte length plus the 4-byte CRC. For the target /a/b.sav, head is 22 + 8 + 1
    // + 12 = 43, and the data starts there.
    const size_t head = magic.size() + full.size() + 1 + 12;
    std::vector<uint8_t> bytes;
    // The size test must precede the comparisons, which read up to head. Matching the stored path
    // keeps one file's contents from being written into another.
    const bool whole =
        readwholefile(file, bytes, head + maxbatteryfile + 1) && bytes.size() >= head &&
        std::memcmp(bytes.data(), magic.data(), magic.size()) == 0 &&
        std::string_view(reinterpret_cast<const char*>(bytes.data()) + magic.size(), full.size()) == full &&
        bytes[magic.size() + full.size()] == '\n' &&
        getword(bytes.data() + head - 12, 8) == bytes.size() - head &&
        crcof(bytes.data() + head, bytes.size() - head) == getword(bytes.data() + head - 4, 4);
    if (whole && writefileinplace(target, bytes.data() + head, bytes.size() - head) != 0)
        return false; // kept for the next try: the file may be writable again later
    // Done, or damaged beyond use (it was written through a temporary file, so never half).
    fs::remove(file, ec);
    return whole;
}

} // namespace yub
