// Screenshots: the game's picture read back from the video output and written to the
// "scrnshot" folder, numbered on from the files already there.
#include "driver/mainloop.h"
#include "video/screenshot.h"
#include <algorithm>
#include <cctype>
#include <cstdio>

namespace yub {

namespace fs = std::filesystem;

namespace {

std::string screenshotname(int32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "yub%05d.bmp", int(n));
    return text;
}

// One more than the highest number at the end of a "yub..." file name in the folder, at least 1.
int32_t firstfreenumber(const fs::path& dir) {
    int64_t highest = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string stem = entry.path().stem().string();
        if (stem.rfind("yub", 0) != 0) continue;
        size_t digits = stem.size();
        while (digits > 3 && std::isdigit(static_cast<unsigned char>(stem[digits - 1]))) --digits;
        if (digits == stem.size() || stem.size() - digits > 9) continue;
        highest = std::max<int64_t>(highest, std::stoll(stem.substr(digits)));
    }
    return int32_t(std::min<int64_t>(highest + 1, 999999999));
}

} // namespace

bool tmainloop::capturepicture(trgbimage& picture) {
    tgfxwrap* o = output_.get();
    if (!programloaded() || !o) return false;
    const bool border = sgbborder_ && settings.ScrnshotSgbBorder;
    const int x = border ? 0 : pal.xpos, y = border ? 0 : pal.ypos;
    const int w = border ? screenwidth() : 160, h = border ? screenheight() : 144;
    // Inside a frame the last line may still wait in the palette output's line buffer.
    if (pal.inframe) pal.lineend();
    const bool locked = o->surface != nullptr;
    try {
        if (!locked) o->framebegin();
        if (!o->surface) return false;
        picture = capturerect(*o, o->surface, o->pitch, x, y, w, h);
    } catch (const tgfxerror&) {
        if (!locked && o->surface) o->frameend();
        return false;
    }
    if (!locked) o->frameend();
    return true;
}

void tmainloop::takescreenshot(bool recording) {
    if (!programloaded()) return;
    if (recording) {
        trgbimage picture;
        if (capturepicture(picture)) writerecordframe(picture);
        return;
    }
    if (running && !paused) {
        // Taken from the next frame, which is drawn for it.
        screenshotrequested = true;
        gb->lcd.drawnextframe = 1;
        return;
    }
    trgbimage picture;
    if (capturepicture(picture))
        writescreenshot(picture);
    else
        showmessage("screenshot failed: the picture cannot be read");
}

void tmainloop::writescreenshot(const trgbimage& picture) {
    const fs::path dir = !screenshotdir.empty()
                             ? screenshotdir
                             : (programdir.empty() ? fs::current_path() : programdir) / "scrnshot";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (screenshotnumber <= 0) screenshotnumber = firstfreenumber(dir);
    while (fs::exists(dir / screenshotname(screenshotnumber), ec)) ++screenshotnumber;
    try {
        savebmp(dir / screenshotname(screenshotnumber), picture);
    } catch (const std::exception& e) {
        window.messagebox(e.what(), "error", mb_ok);
        return;
    }
    showmessage("screenshot saved: " + std::to_string(screenshotnumber));
    ++screenshotnumber;
}

bool tmainloop::savescreenshotas(const std::string& file) {
    trgbimage picture;
    if (!capturepicture(picture)) {
        window.messagebox("There is no picture to save.", "error", mb_ok);
        return false;
    }
    try {
        savescreenshot(file, picture);
    } catch (const std::exception& e) {
        window.messagebox(e.what(), "error", mb_ok);
        return false;
    }
    showmessage("screenshot saved: " + fs::path(file).filename().string());
    return true;
}

} // namespace yub
