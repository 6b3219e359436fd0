#include "cart/savefile.h"
#include "cart/mbcbase.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace yub {

namespace fs = std::filesystem;

fs::path batterybasename(const fs::path& romfile, const std::string& saveramdir, const fs::path& programdir) {
    fs::path base = saveramdir.empty() ? romfile : fs::path(saveramdir) / romfile.filename();
    std::string s = base.string();
    const size_t slash = s.find_last_of('/');
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) s.erase(dot);
    fs::path result(s);
    if (result.is_relative() && !programdir.empty()) result = programdir / result;
    return result;
}

std::optional<std::string> saveramdirwarning(const std::string& saveramdir, const fs::path& programdir) {
    if (saveramdir.empty()) return std::nullopt;
    fs::path dir(saveramdir);
    if (dir.is_relative() && !programdir.empty()) dir = programdir / dir;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return std::nullopt;
    return "Save path \"" + dir.string() +
           "\" does not exist. Your save files will not be saved until you change this in the settings.";
}

fs::path withextension(const fs::path& base, const char* ext) { return fs::path(base.native() + ext); }

namespace {
class tfd {
  public:
    explicit tfd(int f = -1) : fd(f) {}
    ~tfd() {
        if (fd >= 0) ::close(fd);
    }
    tfd(const tfd&) = delete;
    tfd& operator=(const tfd&) = delete;
    int get() const { return fd; }
    int release() { return std::exchange(fd, -1); }

  private:
    int fd;
};

// Reads up to maxsize bytes; stops quietly at the end of the file or at an error.
void readupto(int fd, std::vector<uint8_t>& out, size_t maxsize) {
    out.clear();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    out.resize(std::min<size_t>(maxsize, size_t(std::max<off_t>(st.st_size, 0))));
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    out.resize(got);
}

bool writeall(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}
} // namespace

bool readwholefile(const fs::path& path, std::vector<uint8_t>& out, size_t maxsize) {
    tfd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    readupto(fd.get(), out, maxsize);
    return true;
}

bool writefileatomic(const fs::path& path, const uint8_t* data, size_t length, const twritefault* fault) {
    // Replace the file a symbolic link points at, not the link.
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }
    static std::atomic<unsigned> counter{0};
    const fs::path temp = withextension(
        target, (".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1))).c_str());
    tfd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return false;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) (void)::fchmod(fd.get(), old.st_mode & 07777);

    bool ok;
    if (fault) {
        ok = writeall(fd.get(), data, std::min(fault->failafter, length)) && fault->failafter >= length;
        if (!ok && fault->leavetemp) return false; // as if the process had died here
    } else {
        ok = writeall(fd.get(), data, length);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

int tcartmbcbase::loadsav() {
    loadedramlen = 0;
    int result = 0;
    if (battery && hasbatterydata() && !savename.empty()) {
        const fs::path file = withextension(savename, ".sav");
        // Created empty when missing, so an unwritable folder shows up now rather than at exit.
        int raw = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (raw < 0) {
            result = 1;
            raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (raw < 0) result = 2;
        }
        tfd fd(raw);
        if (fd.get() >= 0) {
            // A file longer than the RAM, or shorter but not a whole number of 8 KiB banks, carries a
            // clock block after the RAM image.
            std::vector<uint8_t> data;
            readupto(fd.get(), data, size_t(ramsize) + 0x1FFF);
            const size_t f = data.size();
            size_t rampart = f, extra = 0;
            if (f != ramsize) {
                if (f > ramsize) {
                    extra = f - ramsize;
                    rampart = ramsize;
                } else if (f > 0x2000) {
                    extra = f % 0x2000;
                    rampart = f - extra;
                }
            }
            takeram(data.data(), rampart);
            loadedramlen = uint32_t(rampart);
            if (extra) loadsavextra(data.data() + rampart, extra);
        }
    }
    filluninitram(loadedramlen);
    return result;
}

void tcartmbcbase::savesav() {
    if (!battery || !hasbatterydata() || savename.empty()) return;
    std::vector<uint8_t> extra;
    getsavextra(extra);
    if (ramsize == 0 && extra.empty()) return;
    const uint32_t r = std::min<uint32_t>(savelength(), uint32_t(ramimage.size()));
    std::vector<uint8_t> out(ramimage.data(), ramimage.data() + r);
    out.insert(out.end(), extra.begin(), extra.end());
    writefileatomic(withextension(savename, ".sav"), out.data(), out.size());
}

} // namespace yub
