#include "cart/romload.h"
#include "cart/archive.h"
#include "cart/softpatch.h"
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace yub {

namespace {
constexpr size_t minromfile = 0x150, minarchive = 256;

std::unique_ptr<tcartmbcbase> finish(tmemblock image, std::string& messages, const tcartsettings* settings,
                                     tmapper* chosen, const std::filesystem::path& patch = {}) {
    if (!patch.empty()) {
        try {
            const std::vector<uint8_t> patched =
                applypatchfile(std::span<const uint8_t>(image.data(), image.size()), patch, maxromsize);
            if (patched.size() < minromfile) throw tpatcherror("The patched image is too short to be a ROM.");
            tmemblock grown(patched.size());
            std::memcpy(grown.data(), patched.data(), patched.size());
            image = std::move(grown);
        } catch (const tpatcherror& e) {
            addloadmessage(messages, e.what());
            return nullptr;
        }
    }
    std::unique_ptr<tcartmbcbase> cart =
        checkromheader(image.data(), image.size(), messages, settings, chosen);
    if (cart) cart->setrom(std::move(image));
    return cart;
}

bool readall(int fd, uint8_t* out, size_t length) {
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, out + got, length - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

class tfile {
  public:
    tfile() = default;
    ~tfile() { close(); }
    tfile(const tfile&) = delete;
    tfile& operator=(const tfile&) = delete;
    bool open(const std::filesystem::path& p) {
        close();
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // A folder opens for reading on this system but is not a ROM file.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) close();
        if (fd >= 0) size = uint64_t(st.st_size);
        return fd >= 0;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    uint64_t size = 0;
};
} // namespace

bool isarchivename(const std::filesystem::path& name) {
    // Only the file's own name counts: a folder called "zips" or a file "zelda" without an extension
    // does not make a plain ROM an archive.
    const std::string file = name.filename().string();
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos) return false;
    for (size_t i = dot; i < file.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(file[i])) == 'Z') return true;
    return false;
}

namespace {
// A plain file too short or too long to be a ROM image; it is no archive, so the text says what is
// wrong with the file itself.
std::string badromsize(uint64_t size) {
    return "Bad file size: " + std::to_string(size) + " bytes (a ROM image has at least " +
           std::to_string(minromfile) + " bytes and at most 8 MiB)";
}
} // namespace

std::unique_ptr<tcartmbcbase> loadromdata(const uint8_t* data, size_t size, bool archive,
                                          std::string& messages, const tcartsettings* settings,
                                          tmapper* chosen) {
    if (!archive) {
        if (size < minromfile || size > maxromsize) {
            addloadmessage(messages, badromsize(size));
            return nullptr;
        }
        tmemblock image(size);
        std::memcpy(image.data(), data, size);
        return finish(std::move(image), messages, settings, chosen);
    }
    if (size < minarchive || size > maxromsize) {
        addloadmessage(messages, "Bad file size");
        return nullptr;
    }
    tarchiveresult a = unpackarchive(data, size, messages);
    if (!a.ok) return nullptr;
    return finish(std::move(a.image), messages, settings, chosen);
}

std::unique_ptr<tcartmbcbase> loadromimage(const uint8_t* image, size_t length, std::string& messages,
                                           const tcartsettings* settings, tmapper* chosen) {
    if (length > maxromsize) length = maxromsize;
    tmemblock copy(length);
    if (length) std::memcpy(copy.data(), image, length);
    return finish(std::move(copy), messages, settings, chosen);
}

std::unique_ptr<tcartmbcbase> loadromfile(const std::filesystem::path& name, std::string& messages,
                                          const tcartsettings* settings, tmapper* chosen,
                                          const std::filesystem::path& patch) {
    messages.clear();
    if (name.empty()) {
        addloadmessage(messages, "no filename given");
        return nullptr;
    }
    std::filesystem::path used = name;
    tfile f;
    if (!f.open(used) && name.string().find('.') == std::string::npos) {
        used = std::filesystem::path(name.native() + ".gb");
        f.open(used);
    }
    if (f.fd < 0) {
        addloadmessage(messages, "Cannot open file: " + name.string());
        return nullptr;
    }
    const bool archive = isarchivename(used);
    const uint64_t size = f.size;
    if (!archive) {
        if (size < minromfile || size > maxromsize) {
            addloadmessage(messages, badromsize(size));
            return nullptr;
        }
        // Plain files are read straight into the image.
        tmemblock image{size_t(size)};
        if (!readall(f.fd, image.data(), image.size())) {
            addloadmessage(messages, "Cannot open file: " + name.string());
            return nullptr;
        }
        return finish(std::move(image), messages, settings, chosen, patch);
    }
    if (size < minarchive || size > maxromsize) {
        addloadmessage(messages, "Bad file size");
        return nullptr;
    }
    std::vector<uint8_t> data(size);
    if (!readall(f.fd, data.data(), data.size())) {
        addloadmessage(messages, "Cannot open file: " + name.string());
        return nullptr;
    }
    tarchiveresult a = unpackarchive(data.data(), data.size(), messages);
    if (!a.ok) return nullptr;
    return finish(std::move(a.image), messages, settings, chosen, patch);
}

} // namespace yub
