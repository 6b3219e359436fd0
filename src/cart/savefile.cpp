#include "cart/savefile.h"
#include "cart/batteryjournal.h"
#include "cart/mbcbase.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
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

namespace {

// The file a path names: a symbolic link is followed, so the file it points at is replaced and the
// link stays.
fs::path resolvedtarget(const fs::path& path) {
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {
        const fs::path resolved = fs::weakly_canonical(path, ec);
        if (!ec) return resolved;
    }
    return path;
}

struct treplaceresult {
    int error = 0;       // errno of the step that failed, 0 when the file was replaced
    bool notemp = false; // no temporary file could be created beside the target
};

// Writes a temporary file beside target and renames it over target, with the old file's mode and
// owner. A file whose owner cannot be kept is not replaced (EPERM).
treplaceresult replaceatomic(const fs::path& target, const uint8_t* data, size_t length,
                             const twritefault* fault) {
    removestaletemps(target);
    static std::atomic<unsigned> counter{0};
    const fs::path temp = withextension(
        target, (".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1))).c_str());
    tfd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0) return {errno, true};
    int error = 0;
    auto check = [&](bool ok) {
        if (!ok && !error) error = errno ? errno : EIO;
        return ok;
    };
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        struct stat mine {};
        (void)::fchmod(fd.get(), old.st_mode & 07777);
        if (::fstat(fd.get(), &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            error = EPERM;
            ::unlink(temp.c_str());
            return {error, false};
        }
    }
    if (fault) {
        errno = ENOSPC;
        check(writeall(fd.get(), data, std::min(fault->failafter, length)) && fault->failafter >= length);
        if (error && fault->leavetemp) return {error, false}; // as if the process had died here
    } else {
        check(writeall(fd.get(), data, length));
    }
    if (!error) check(::fsync(fd.get()) == 0);
    if (::close(fd.release()) != 0 && !error) error = errno;
    if (!error) check(::rename(temp.c_str(), target.c_str()) == 0);
    if (error) ::unlink(temp.c_str());
    return {error, false};
}

} // namespace

int writefileinplace(const fs::path& target, const uint8_t* data, size_t length) {
    tfd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    if (!writeall(fd.get(), data, length) || ::ftruncate(fd.get(), off_t(length)) != 0 ||
        ::fsync(fd.get()) != 0)
        return errno ? errno : EIO;
    return ::close(fd.release()) == 0 ? 0 : errno;
}

namespace {

// Whether the file holds exactly these bytes.
bool fileholds(const fs::path& path, const uint8_t* data, size_t length) {
    std::vector<uint8_t> old;
    return readwholefile(path, old, length + 1) && old.size() == length &&
           (length == 0 || std::memcmp(old.data(), data, length) == 0);
}

// The files this run has already kept a backup of: only the first replacement in a run keeps one,
// so the backup is the file as it was before the program touched it.
std::mutex backupmutex;
std::set<std::string> backedup;

} // namespace

int atomicwriteerror(const fs::path& path, const uint8_t* data, size_t length, const twritefault* fault) {
    return replaceatomic(resolvedtarget(path), data, length, fault).error;
}

bool writefileatomic(const fs::path& path, const uint8_t* data, size_t length, const twritefault* fault) {
    return atomicwriteerror(path, data, length, fault) == 0;
}

namespace {
// A process id that no running process has: ours of an earlier run, or of a killed program.
bool deadprocess(long pid) { return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

// Whether the name is prefix + ".tmp" + a process id + "-" + a counter, as replaceatomic names its
// files; gives the process id.
bool temporaryname(const std::string& name, const std::string& prefix, long& pid) {
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size() + 4, prefix + ".tmp") != 0)
        return false;
    const std::string rest = name.substr(prefix.size() + 4);
    const size_t dash = rest.find('-');
    auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return false;
    pid = std::stol(rest.substr(0, dash));
    return true;
}

std::mutex sweptmutex;
std::set<std::string> swept;
} // namespace

void removestaletemps(const fs::path& file) {
    {
        std::lock_guard<std::mutex> lock(sweptmutex);
        if (!swept.insert(file.string()).second) return;
    }
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        long pid = 0;
        const std::string name = it->path().filename().string();
        if (temporaryname(name, prefix, pid) && deadprocess(pid) && it->is_regular_file(ec))
            fs::remove(it->path(), ec);
    }
}

int newfileerror(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    std::string probe = (folder / ".yub-probe-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return errno;
    ::close(fd);
    ::unlink(probe.c_str());
    return 0;
}

bool isreadonlyfile(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

namespace {
// The old contents of a battery file that is about to be replaced for the first time in this run,
// beside it, or in the journal folder when its folder takes no new file; false when neither worked.
bool keepbackup(const fs::path& target, size_t oldsize) {
    std::vector<uint8_t> old;
    if (!readwholefile(target, old, std::min(oldsize, maxbatteryfile))) return false;
    if (writefileatomic(withextension(target, ".bak"), old.data(), old.size())) return true;
    return writefileatomic(batteryjournalfolder() / (target.filename().string() + ".bak"), old.data(),
                           old.size());
}
} // namespace

std::string writebatteryfile(const fs::path& path, const uint8_t* data, size_t length) {
    const fs::path target = resolvedtarget(path);
    auto failure = [&](const std::string& why) {
        return "The battery file \"" + path.string() + "\" could not be saved: " + why;
    };
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode)) return failure("it is not a regular file.");
        if (fileholds(target, data, length)) return {};
        if (!(st.st_mode & S_IWUSR)) return failure("the file is read-only.");
        std::lock_guard<std::mutex> lock(backupmutex);
        // Only a backup that was made counts: after a failed one (a full disk) the next save tries
        // again, so the file as found is not lost to a later replacement.
        if (!backedup.count(target.string()) && st.st_size > 0 && keepbackup(target, size_t(st.st_size)))
            backedup.insert(target.string());
    }
    treplaceresult r = replaceatomic(target, data, length, nullptr);
    if (r.error && exists && (r.notemp || r.error == EPERM)) {
        // In place, but never without the new contents kept whole elsewhere first.
        if (const int why = writebatteryjournal(target, data, length); why != 0)
            return failure("its folder takes no new file and no copy could be kept in \"" +
                           batteryjournalfolder().string() + "\" (" + std::strerror(why) +
                           "), so it was left as it was.");
        r.error = writefileinplace(target, data, length);
        if (!r.error) dropbatteryjournal(target);
    }
    return r.error ? failure(std::string(std::strerror(r.error)) + ".") : std::string();
}

int tcartmbcbase::loadsav() {
    loadedramlen = 0;
    batteryunreadable = false;
    int result = 0;
    if (battery && hasbatterydata() && !savename.empty()) {
        const fs::path file = withextension(savename, ".sav");
        removestaletemps(file);
        // A write in place that a crash cut short is finished before the file is read.
        replaybatteryjournal(file);
        // A file its owner may not write is only read: the user protected it. A missing file is not
        // created here (a crash would leave an empty one behind), but its folder must take one, so
        // an unwritable folder shows up now rather than at the first save.
        const bool readonly = isreadonlyfile(file);
        int raw = readonly ? -1 : ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        const int openerror = readonly ? EACCES : raw < 0 ? errno : 0;
        if (raw < 0 && openerror == ENOENT) {
            const int why = newfileerror(file);
            result = why == 0 ? 0 : why == ENOENT ? 2 : 1;
        } else if (raw < 0) {
            result = 1;
            raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (raw < 0) result = 2;
        }
        tfd fd(raw);
        struct stat st {};
        if (fd.get() >= 0) {
            // A file longer than the RAM, or shorter but not a whole number of 8 KiB banks, carries a
            // clock block after the RAM image.
            std::vector<uint8_t> data;
            const size_t cap = size_t(ramsize) + 0x1FFF;
            readupto(fd.get(), data, cap);
            const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
            batteryunreadable =
                !regular || data.size() < std::min<size_t>(cap, size_t(std::max<off_t>(st.st_size, 0)));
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
        } else if (result != 0) {
            // A file that is there but could not be opened is not to be written over later.
            batteryunreadable = ::stat(file.c_str(), &st) == 0 || errno != ENOENT;
        }
    }
    filluninitram(loadedramlen);
    return result;
}

std::string tcartmbcbase::savesav() {
    if (!battery || !hasbatterydata() || savename.empty()) return {};
    std::vector<uint8_t> extra;
    getsavextra(extra);
    if (ramsize == 0 && extra.empty()) return {};
    const fs::path file = withextension(savename, ".sav");
    if (batteryunreadable)
        return "The battery file \"" + file.string() +
               "\" could not be read when the game was loaded, so it was left as it was and the game's "
               "progress was not saved.";
    const uint32_t r = std::min<uint32_t>(savelength(), uint32_t(ramimage.size()));
    std::vector<uint8_t> out(ramimage.data(), ramimage.data() + r);
    out.insert(out.end(), extra.begin(), extra.end());
    return writebatteryfile(file, out.data(), out.size());
}

void tcartmbcbase::takebatteryfrom(const tcartmbcbase& old) {
    if (ramsize && old.ramsize && ramimage.size() && old.ramimage.size())
        std::memcpy(ramimage.data(), old.ramimage.data(), std::min(ramimage.size(), old.ramimage.size()));
    highrambank = std::max(highrambank, old.highrambank);
}

} // namespace yub
