// Battery files: where they live and how they are read and written. A file is always written to a
// temporary file beside it and renamed over the old one once complete, so a crash or a full disk never
// leaves half a battery file behind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace yub {

// The battery-file base path (no extension) for a ROM file: beside the ROM, or in saveramdir when it
// is set. A relative result is taken relative to programdir.
std::filesystem::path batterybasename(const std::filesystem::path& romfile, const std::string& saveramdir,
                                      const std::filesystem::path& programdir);

// The warning shown when "SaveRamDir" is set but names no existing folder; nothing when all is well.
std::optional<std::string> saveramdirwarning(const std::string& saveramdir,
                                             const std::filesystem::path& programdir);

// base + ext, appended as text (the base has no extension of its own to replace).
std::filesystem::path withextension(const std::filesystem::path& base, const char* ext);

// The longest battery file a cartridge reads: 128 KiB of RAM with a clock or EEPROM block after it.
// Nothing beyond it is read, compared or backed up, however long a file has grown.
constexpr size_t maxbatteryfile = 0x20000 + 0x2000;

// Reads a whole regular file of at most maxsize bytes (a longer file gives its first maxsize bytes).
bool readwholefile(const std::filesystem::path& path, std::vector<uint8_t>& out, size_t maxsize);

// Lets tests make a write stop after a number of bytes, as a crash or a full disk would; leavetemp
// keeps the partial temporary file as a crash would.
struct twritefault {
    size_t failafter = 0;
    bool leavetemp = false;
};

// Writes the file through a temporary file in the same folder; false when nothing was replaced.
bool writefileatomic(const std::filesystem::path& path, const uint8_t* data, size_t length,
                     const twritefault* fault = nullptr);
// The same, with the reason the system gave when nothing was replaced (an errno), 0 when all went well.
int atomicwriteerror(const std::filesystem::path& path, const uint8_t* data, size_t length,
                     const twritefault* fault = nullptr);

// Overwrites an existing file's bytes where it stands and syncs them; 0 or an errno.
int writefileinplace(const std::filesystem::path& path, const uint8_t* data, size_t length);

// Removes the temporary files ("NAME.tmpPID-N") that writes of the file left behind when their
// process was killed; those of running processes stay. Done once a run for each file.
void removestaletemps(const std::filesystem::path& file);

// Why no new file can be made beside the given one (errno, tried with a scratch file); 0 when one can.
int newfileerror(const std::filesystem::path& file);

// Whether a file exists that its owner may not write: the user protected it, so it is read but never
// replaced (also when running as root, which the permission check would let through).
bool isreadonlyfile(const std::filesystem::path& path);

// Writes a battery file with the care a player's progress deserves; returns what went wrong, empty
// when the file holds the data afterwards.
// - A file that already holds these bytes is left alone.
// - A read-only file is never replaced.
// - The first time in a run (this process) that a file is replaced, its old contents (as far as a
//   battery file reaches) are kept beside it as path + ".bak"; when that fails, the next save tries
//   again. Where the folder takes no new file, the backup goes to the journal folder.
// - The new file replaces the old one through a temporary file, keeping mode and owner; when no
//   temporary file can be made there (a folder the user may not write) the file is written in place,
//   after its new contents were kept in the journal (batteryjournal.h). Without a journal the file
//   is left as it was and the save says why.
std::string writebatteryfile(const std::filesystem::path& path, const uint8_t* data, size_t length);

} // namespace yub
