// The frame rates drawn into the picture in full screen, where no caption shows them: "shown/emulated"
// at the top left, in a 3x5 pixel font, white on black (the overlay colours of the output palette).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace yub {

class tfpsoverlay {
  public:
    static constexpr int x = 8, y = 8;
    // "NN/NN": two digits each, a rate of 100 or more given by its first two.
    static std::string text(int32_t shown, int32_t emulated);
    // Draws text into the lines getline returns (160 palette indices each, null past the picture).
    static void draw(const std::string& text, const std::function<uint8_t*(int32_t)>& getline);
};

} // namespace yub
