#include "cart/cart.h"

namespace yub {

void tcart::savestatechunks(tchunkwriter&) {}
bool tcart::loadstatechunk(const tloadstate&) { return false; }

tcart::~tcart() = default;

void tcart::refreshmap() { mapfixed(); }
int tcart::getbank(uint16_t) { return 0; }
void tcart::setbank(uint16_t, int) {}
bool tcart::isstandardwrite(uint16_t, uint8_t) { return false; }
void tcart::setsavename(const std::filesystem::path& name) { savename = name; }
int tcart::loadsav() { return 2; }
std::string tcart::savesav() { return {}; }
void tcart::tick() {}
void tcart::settilt(int, int) {}
std::string tcart::getname() const { return "(no_cart)"; }
void tcart::writerom(uint16_t, uint8_t) {}
void tcart::writeram(uint16_t, uint8_t) {}
uint8_t tcart::readrom(uint16_t) { return 0xFF; }
uint8_t tcart::readram(uint16_t) { return 0xFF; }
bool tcart::hasbatterydata() const { return false; }

void tcart::init() { mapopenbus(); }

// Without a cartridge every page of the slot reads through the handlers (open bus). The machine
// puts these pages back through refreshmap after it borrowed them (OAM DMA conflicts, the HALT
// bug), so they must be set again there too.
void tcart::mapfixed() { mapopenbus(); }

void tcart::mapopenbus() {
    if (!pages) return;
    for (int p = 0; p < 8; ++p) (*pages)[p] = {nullptr, &readromhandler, this};
    for (int p = 0xA; p < 0xC; ++p) (*pages)[p] = {nullptr, &readramhandler, this};
}

uint8_t tcart::readromhandler(void* obj, uint16_t address) {
    return static_cast<tcart*>(obj)->readrom(address);
}
uint8_t tcart::readramhandler(void* obj, uint16_t address) {
    return static_cast<tcart*>(obj)->readram(address);
}

void tcart::clearpages() {
    if (!pages) return;
    for (int p = 0; p < 8; ++p) (*pages)[p] = {};
    for (int p = 0xA; p < 0xC; ++p) (*pages)[p] = {};
}

} // namespace yub
