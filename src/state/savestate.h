// State files: the whole machine written as chunks ("YUB1.0" first), read back after the whole
// file has been checked, and the ROM identity that says which ROM a state belongs to. The driver
// and the windows build their commands on these functions.
#pragma once
#include "chunks/chunks.h"
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace yub {

class tgb;
class tcart;

using tdigest = std::array<uint8_t, 16>;
std::string digesttext(const tdigest& d); // 32 lower-case hexadecimal digits

// The MD5 digest of the loaded ROM image, computed once per ROM.
class tmd5cache {
  public:
    // Raises "gethash: no cart" and "gethash: cart is not of rom type".
    const tdigest& get(tcart* cart);
    void clear() { cart_ = nullptr; }
    // The digest of the image as loaded, taken before any cheat patches it (no cartridge of ROM
    // type: nothing to take).
    void takeasloaded(tcart* cart);
    // A fresh cartridge made from the same image (a reset) keeps the digest taken as it was loaded.
    void carryto(const tcart* cart) {
        if (cart_) cart_ = cart;
    }

  private:
    const tcart* cart_ = nullptr;
    tdigest digest_{};
};

constexpr size_t maxstatefile = 2000000;

// The state as a file holds it. romfile is the name written as "romfile" (the full path or the
// file name alone, as the caller's setting says); left out when empty.
std::vector<uint8_t> savestatebytes(tgb& gb, tmd5cache& md5, const std::string& romfile);

// Writes the state file through a temporary file; the old file stays whole until the new one is.
// Raises tstateerror "Unable to save state. To save, set the save dir to a writeable dir and try
// again." when the folder takes no file, and one with the system's reason otherwise (a full disk).
// fault: for tests, a write that fails part-way (cart/savefile.h).
struct twritefault;
void savestatefile(const std::filesystem::path& file, tgb& gb, tmd5cache& md5, const std::string& romfile,
                   const twritefault* fault = nullptr);

enum tloadmode { load_normal = 0, load_intocurrent = 1, load_keepmodified = 2, load_quiet = 3 };

struct tloadresult {
    int result = 0;              // 0 loaded, 2 belongs to another ROM (text: its name), 3 not loaded
    std::string text;            // the other ROM's name, or why nothing was loaded
    bool digestexpected = false; // the state named its ROM by digest: the driver keeps it
    tdigest expected{};          // the digest a ROM loaded for this state should have
    bool legacy = false;         // an old fixed-layout file was loaded
};

// Loads a state into the running machine. The whole file is checked first and the machine is left
// as it was on any failure, which raises tstateerror with the reader's text. loadedrom is the path
// of the loaded ROM, compared with the state's "romfile". An old fixed-layout file is read too and,
// with autoconvert ("StateAutoConvert"), written back in the chunk format once it has loaded.
tloadresult loadstatefile(const std::filesystem::path& file, tgb& gb, tmd5cache& md5,
                          const std::string& loadedrom, bool ignoreromname, tloadmode mode,
                          bool autoconvert = true);
// The same for a file image in memory (mode 3's missing file does not arise).
tloadresult loadstatebytes(const std::vector<uint8_t>& image, tgb& gb, tmd5cache& md5,
                           const std::string& loadedrom, bool ignoreromname, tloadmode mode);

// The state file of slot n (0-9): the battery files' base path followed by ".sn" and the digit.
std::filesystem::path slotfilename(const std::filesystem::path& batterybase, int slot);

// Where to look for the ROM of a state whose "romfile" is romname, in the order they are tried,
// each with the ROM extensions: the ROM's own folder, the ROM folder setting, the state's folder
// under the ROM's name, then the state's folder and the ROM folder under the state's name.
std::vector<std::filesystem::path> romcandidates(const std::string& romname,
                                                 const std::filesystem::path& statefile,
                                                 const std::filesystem::path& romdir);
// The first candidate that exists, or an empty path (the driver then asks the user).
std::filesystem::path findromforstate(const std::string& romname, const std::filesystem::path& statefile,
                                      const std::filesystem::path& romdir);

// The picture of a state for the slot picker: the state is loaded into a second machine on a copy
// of the running cartridge (which never writes a battery file) and run to the end of a frame.
// Returns 160 x 144 pixels 0x00RRGGBB, or nothing when the state cannot be shown.
std::vector<uint32_t> statethumbnail(const std::filesystem::path& file, tgb& running);

} // namespace yub
