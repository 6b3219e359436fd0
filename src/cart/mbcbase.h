// The common cartridge with ROM, optional RAM and the bank, RAM-enable and mapping logic that every
// memory bank controller shares. Used as it stands for cartridges without any controller.
//
// Mapped banks are served to the CPU straight from the images through the page table; the read
// handlers are only used for banks that are not wholly inside their buffer, for disabled RAM, and for
// controllers whose reads need logic (nibble RAM, clock registers).
#pragma once
#include "cart/cart.h"
#include "cart/cartsettings.h"
#include "cart/memblock.h"
#include <cstdint>
#include <random>
#include <vector>

namespace yub {

class tcartmbcbase : public tcart {
  public:
    // romsize is the image length, ramsize the cartridge RAM in bytes; settings may be null (defaults).
    tcartmbcbase(uint32_t romsize, uint32_t ramsize, bool battery, const tcartsettings* settings = nullptr);
    ~tcartmbcbase() override;

    // Hands over the ROM image; its length must be romsize. Done once, before the first init.
    void setrom(tmemblock image);

    // tcart slots.
    void refreshmap() override;
    int getbank(uint16_t address) override;
    void setbank(uint16_t address, int bank) override;
    void mapfixed() override;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    int loadsav() override;
    std::string savesav() override;
    std::string getname() const override;
    void writeram(uint16_t address, uint8_t value) override;
    uint8_t readrom(uint16_t address) override;
    uint8_t readram(uint16_t address) override;
    bool hasbatterydata() const override;
    void init() override;
    void savestatechunks(tchunkwriter& w) override;
    bool loadstatechunk(const tloadstate& c) override;

    // Slots 18-27.
    virtual void loadsavextra(const uint8_t* bytes, size_t length);        // 18
    virtual size_t getsavextra(std::vector<uint8_t>& bytes);               // 19
    virtual uint8_t debugreadrom(int bank, uint16_t address);              // 20
    virtual uint8_t debugreadram(int bank, uint16_t address, bool force);  // 21
    virtual void debugwriteram(int bank, uint16_t address, uint8_t value); // 22
    virtual int maxrambank() const;                                        // 23
    virtual void mapram();                                                 // 24
    virtual void maprom();                                                 // 25
    virtual void setrombank(int bank);                                     // 26
    virtual void setrambank(int bank);                                     // 27

    // A hard reset's fresh cartridge takes over the battery-backed state of the one it replaces: the
    // RAM (and, for clock cartridges, the clock) as the machine last had it, also where no battery
    // file could be written.
    virtual void takebatteryfrom(const tcartmbcbase& old);
    // Reads of the RAM area can change without a write (clock registers, a camera's status,
    // sensors): an idle loop must not poll it.
    virtual bool timedramreads() const { return false; }
    // An outer bank register changes what the ROM banks hold (multicart mappers).
    virtual bool multicart() const { return false; }

    // RAM enable request; a disable is obeyed only when locked RAM is emulated or the controller
    // always honours it.
    void setramenable(bool enable);

    // Fills RAM from offset start to ramsize as RAM that nothing has written yet.
    void filluninitram(uint32_t start);

    // Bytes of RAM a battery file holds: all of it, except that a 128 KiB RAM saves only the banks in use.
    uint32_t savelength() const;

    const tcartsettings& cfg() const { return *settings; }
    void setsettings(const tcartsettings* s);
    std::mt19937& randomsource() { return rng; }

    uint8_t* rom() { return romimage.data(); }
    size_t romimagesize() const { return romimage.size(); }
    uint8_t* ram() { return ramimage.data(); }

    int32_t highrambank = 0;
    uint32_t rombank = 1;
    uint32_t rambank = 0;
    uint32_t romb = 1;
    uint32_t romsize = 0;
    uint32_t ramsize = 0;
    uint32_t rombankmask = 0;
    uint32_t rombufsize = 0;
    uint32_t rambufsize = 0;
    bool allocated = false;
    bool battery = false;
    bool ramloaded = false;
    bool ramenabled = false;
    bool bank0selectable = false;
    bool mbc1mode = false;
    bool honourramenable = false;
    bool directrom = true;
    bool directram = true;
    uint32_t loadedramlen = 0;
    // The battery file was there but could not be read whole: it is never written over.
    bool batteryunreadable = false;

  protected:
    // Copies a RAM image that came from a file or state: at most ramsize bytes.
    void takeram(const uint8_t* bytes, size_t length);
    void sethighrambank(int bank);
    uint32_t region(uint16_t address) const { return address & 0xE000; }

    tmemblock romimage;
    tmemblock ramimage;
    const tcartsettings* settings;
    std::mt19937 rng;
};

// Parses a "WRAMinitvalue" text: a hexadecimal byte, 0 when it is not one.
uint8_t parseinitvalue(const std::string& text);

} // namespace yub
