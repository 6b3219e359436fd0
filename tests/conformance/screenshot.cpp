#include "screenshot.h"

namespace yub::conf {

Verdict judge_screenshot(const std::filesystem::path& shot, const std::vector<RefImage>& refs) {
    if (refs.empty()) return {Outcome::skip, "no reference image"};
    std::error_code ec;
    if (!std::filesystem::exists(shot, ec)) return {Outcome::fail, "no screenshot written"};
    Image frame;
    try {
        frame = load_png(shot);
    } catch (const ImageError& e) {
        return {Outcome::fail, short_text(std::string("screenshot unreadable: ") + e.what())};
    }
    std::string first_reason;
    for (auto& ref : refs) {
        std::string why;
        try {
            auto res = compare_images(frame, load_png(ref.file), ref.mode);
            if (res.equal)
                return {Outcome::pass, short_text("matches " + ref.file.filename().string() + " (" +
                                                  compare_mode_name(ref.mode) + ")")};
            why = ref.file.filename().string() + ": " + res.reason;
        } catch (const ImageError& e) {
            why = e.what();
        }
        if (first_reason.empty()) first_reason = why;
    }
    return {Outcome::fail, short_text(first_reason + (refs.size() > 1 ? " (no reference matches)" : ""))};
}

} // namespace yub::conf
