#include "state/savestate.h"
#include "cart/mbcbase.h"
#include "cart/romload.h"
#include "cart/savefile.h"
#include "core/gb.h"
#include "output/gfxwrap.h"
#include "sound/gbsound.h"
#include "state/legacystate.h"
#include "video/gbdrawyubsgb.h"
#include "video/gfxoutpal.h"
#include "video/screenshot.h"
#include "video/sgb.h"
#include <md5.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace yub {

std::string digesttext(const tdigest& d) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) s += hex[b >> 4], s += hex[b & 15];
    return s;
}

const tdigest& tmd5cache::get(tcart* cart) {
    if (!cart) throw tstateerror("gethash: no cart");
    auto* mbc = dynamic_cast<tcartmbcbase*>(cart);
    if (!mbc) throw tstateerror("gethash: cart is not of rom type");
    if (cart_ != cart) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        MD5Update(&ctx, mbc->rom(), mbc->romsize);
        MD5Final(digest_.data(), &ctx);
        cart_ = cart;
    }
    return digest_;
}

void tmd5cache::takeasloaded(tcart* cart) {
    clear();
    if (dynamic_cast<tcartmbcbase*>(cart)) (void)get(cart);
}

namespace {

constexpr char magic[] = "YUB1.0";

// Everything the machine and its components write, in the file's order after the identity.
void writemachine(tgb& gb, tchunkwriter& w) {
    gb.savestatechunks(w);
    gb.sound->enumstate(w);
    gb.draw->savestatechunks(w);
    if (gb.model.sgbmode) gb.sgb->savestatechunks(w);
    gb.cart()->savestatechunks(w);
}

const tchunk begin{"_BEGIN", nullptr, 0}, end{"_END", nullptr, 0};

// Hands the chunks to the machine, then the sound unit, the renderer and the cartridge; each takes
// the names it knows.
void applychunks(tgb& gb, const std::vector<tchunk>& chunks) {
    gb.beginload();
    gb.sound->loadchunk(std::string(begin.name), nullptr, 0);
    gb.cart()->loadstatechunk(tloadstate(begin));
    for (const tchunk& c : chunks) {
        const tloadstate s(c);
        if (gb.loadstatechunk(s)) continue;
        if (gb.sound->loadchunk(std::string(c.name), c.data, c.size)) continue;
        if (gb.draw->loadstatechunk(s)) continue;
        // "sgbmode" comes before the SGB's chunks: they count only for an SGB machine.
        if (gb.model.sgbmode && gb.sgb->loadstatechunk(s)) continue;
        gb.cart()->loadstatechunk(s);
    }
    gb.sound->loadchunk(std::string(end.name), nullptr, 0);
    gb.cart()->loadstatechunk(tloadstate(end));
    gb.finishload();
    // The SGB's colours and border drawn again from what was loaded.
    if (gb.model.sgbmode) gb.sgb->finishload(!gb.model.gbcmode);
}

// Runs a load; when it fails, the machine is put back as it was before and the error goes on.
template <class F> auto undoable(tgb& gb, F&& load) {
    tchunkbuffer snapshot;
    writemachine(gb, snapshot);
    auto* mbc = dynamic_cast<tcartmbcbase*>(gb.cart());
    std::vector<uint8_t> ram;
    if (mbc && mbc->ramsize) ram.assign(mbc->ram(), mbc->ram() + mbc->ramsize);
    try {
        return load();
    } catch (...) {
        applychunks(gb, splitchunks(snapshot.bytes.data(), snapshot.bytes.size()));
        if (!ram.empty()) std::copy(ram.begin(), ram.end(), mbc->ram());
        throw;
    }
}

std::string upper(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

std::vector<uint8_t> savestatebytes(tgb& gb, tmd5cache& md5, const std::string& romfile) {
    tchunkbuffer w;
    w.bytes.reserve(65536);
    w.writechunk(magic, nullptr, 0);
    if (dynamic_cast<tcartmbcbase*>(gb.cart())) w.writechunk("rommd5", md5.get(gb.cart()).data(), 16);
    if (!romfile.empty()) w.writechunk("romfile", romfile.data(), romfile.size());
    w.writechunk("version", "yub1.5.2", 8);
    writemachine(gb, w);
    return std::move(w.bytes);
}

void savestatefile(const std::filesystem::path& file, tgb& gb, tmd5cache& md5, const std::string& romfile,
                   const twritefault* fault) {
    const std::vector<uint8_t> bytes = savestatebytes(gb, md5, romfile);
    const int why = atomicwriteerror(file, bytes.data(), bytes.size(), fault);
    if (why == 0) return;
    // A folder that takes no file is the user's to change; anything else (a full disk, a quota, an
    // I/O error) is said as the system said it.
    if (why == EACCES || why == EPERM || why == EROFS || why == ENOENT || why == ENOTDIR)
        throw tstateerror(
            "Unable to save state. To save, set the save dir to a writeable dir and try again.");
    throw tstateerror("Unable to save state to \"" + file.string() + "\": " + std::strerror(why) + ".");
}

tloadresult loadstatebytes(const std::vector<uint8_t>& image, tgb& gb, tmd5cache& md5,
                           const std::string& loadedrom, bool ignoreromname, tloadmode mode) {
    tloadresult r;
    if (image.size() > maxstatefile) throw tstateerror("insane file size");
    if (islegacystate(image)) {
        r = undoable(gb, [&] { return loadlegacystate(image, gb, loadedrom, ignoreromname, mode); });
        r.legacy = r.result == 0;
        return r;
    }
    if (image.size() < 4 || std::string_view(reinterpret_cast<const char*>(image.data()), 4) != "YUB1") {
        r.result = 3;
        r.text = "not a yub save state";
        return r;
    }
    // The whole file is checked before anything is applied.
    const std::vector<tchunk> chunks = splitchunks(image.data(), image.size());

    // Which ROM the state belongs to.
    bool digestmatch = false, digestmismatch = false, hasname = false;
    std::string romname;
    for (const tchunk& c : chunks) {
        const tloadstate s(c);
        if (s.is("rommd5")) {
            std::copy_n(s.readblob(16), 16, r.expected.begin());
            r.digestexpected = true;
            if (auto* mbc = dynamic_cast<tcartmbcbase*>(gb.cart()); mbc && mbc->romsize) {
                (md5.get(gb.cart()) == r.expected ? digestmatch : digestmismatch) = true;
            }
        } else if (s.is("romfile")) {
            romname = s.readtext();
            hasname = true;
        }
    }
    if (!hasname) throw tstateerror("this state has no rom filename");
    const bool checkrom = mode == load_normal || mode == load_quiet;
    if (checkrom &&
        (digestmismatch || (upper(romname) != upper(loadedrom) && !digestmatch && !ignoreromname))) {
        r.result = 2;
        r.text = romname;
        return r;
    }

    undoable(gb, [&] { return applychunks(gb, chunks); });
    return r;
}

tloadresult loadstatefile(const std::filesystem::path& file, tgb& gb, tmd5cache& md5,
                          const std::string& loadedrom, bool ignoreromname, tloadmode mode,
                          bool autoconvert) {
    std::error_code ec;
    if (mode == load_quiet && !std::filesystem::exists(file, ec)) return {3, "", false, {}};
    std::ifstream in(file, std::ios::binary);
    if (!in || std::filesystem::is_directory(file, ec))
        throw tstateerror("could not open state file: " + file.string());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw tstateerror("could not open state file: " + file.string());
    if (size_t(size) > maxstatefile) throw tstateerror("insane file size");
    std::vector<uint8_t> image(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image.data()), size))
        throw tstateerror("could not open state file: " + file.string());
    tloadresult r = loadstatebytes(image, gb, md5, loadedrom, ignoreromname, mode);
    if (r.legacy && autoconvert) {
        // Written back in the chunk format under the ROM name the old file held.
        savestatefile(file, gb, md5, std::string(reinterpret_cast<const char*>(image.data() + 4), image[0]));
    }
    return r;
}

std::filesystem::path slotfilename(const std::filesystem::path& batterybase, int slot) {
    return std::filesystem::path(batterybase.string() + ".sn" + char('0' + std::clamp(slot, 0, 9)));
}

std::vector<std::filesystem::path> romcandidates(const std::string& romname,
                                                 const std::filesystem::path& statefile,
                                                 const std::filesystem::path& romdir) {
    // Names from other systems carry backslashes.
    std::string n = romname;
    std::replace(n.begin(), n.end(), '\\', '/');
    const std::filesystem::path name(n);
    const auto b = name.stem(), d = name.parent_path(), s = statefile.parent_path(), t = statefile.stem();
    std::vector<std::filesystem::path> bases;
    if (!b.empty()) {
        if (!d.empty()) bases.push_back(d / b);
        if (!romdir.empty()) bases.push_back(romdir / b);
        bases.push_back(s / b);
    }
    bases.push_back(s / t);
    if (!romdir.empty()) bases.push_back(romdir / t);
    std::vector<std::filesystem::path> out;
    for (const auto& base : bases)
        for (const char* ext : {".gb", ".gbc", ".gmb", ".sgb", ".cgb", ".zip", ".gz"})
            out.emplace_back(base.string() + ext);
    return out;
}

std::filesystem::path findromforstate(const std::string& romname, const std::filesystem::path& statefile,
                                      const std::filesystem::path& romdir) {
    std::error_code ec;
    for (const auto& p : romcandidates(romname, statefile, romdir))
        if (std::filesystem::is_regular_file(p, ec)) return p;
    return {};
}

std::vector<uint32_t> statethumbnail(const std::filesystem::path& file, tgb& running) {
    auto* mbc = dynamic_cast<tcartmbcbase*>(running.cart());
    if (!mbc) return {};
    std::string messages;
    auto cart = loadromimage(mbc->rom(), mbc->romsize, messages, &mbc->cfg());
    if (!cart) throw tstateerror("parseromheader failed");
    cart->setsavename({}); // a picture never writes a battery file

    tgfxwrapnull output;
    output.setscreensize(160, 144);
    output.init();
    tgfxoutpalwrapped pal(&output);
    pal.setscreensize(160, 144);
    pal.init();
    tgbcolors colors;
    // The picture machine has a Super Game Boy of its own: the running one's colours and overlay
    // stay as they are.
    tgbdrawyubsgb draw;
    tsgb sgb;
    draw.gfxout = &pal;
    draw.colormodel = &colors;
    draw.sgb = &sgb;
    sgb.attachrenderer(&draw);
    tgbsound sound;
    tgb gb;
    gb.settings = running.settings;
    gb.attachcart(std::move(cart));
    gb.attachsound(&sound);
    gb.attachsgb(&sgb);
    gb.attachrenderer(&draw);
    gb.poweron();
    draw.setdmgcolors();
    tmd5cache md5;
    std::vector<uint32_t> picture;
    try {
        if (loadstatefile(file, gb, md5, {}, true, load_quiet).result == 0) {
            const int frames = gb.lcd.LY < 144 ? 2 : 1;
            for (int i = 0; i < frames; ++i) gb.runframe();
            draw.present();
            const trgbimage shot = capturesurface(output);
            for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
                picture.push_back(uint32_t(shot.rgb[i] << 16 | shot.rgb[i + 1] << 8 | shot.rgb[i + 2]));
        }
    } catch (const tstateerror&) {
        picture.clear();
    }
    gb.takecart(); // dropped without a battery write
    return picture;
}

} // namespace yub
