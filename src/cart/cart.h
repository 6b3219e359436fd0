// The cartridge seam: everything on the cartridge bus (ROM, cartridge RAM, bank controller).
// The machine never looks inside a cartridge. It reads 0x0000-0x7FFF and 0xA000-0xBFFF through its
// page table, whose entries 0x0-0x7 and 0xA-0xB the cartridge fills, and hands every write there to
// writerom / writeram.
#pragma once
#include "chunks/chunks.h"
#include "common/pagetable.h"
#include <cstdint>
#include <filesystem>
#include <string>

namespace yub {

class tcart {
  public:
    virtual ~tcart();

    // Virtual operations in their fixed slot order.
    virtual void refreshmap();                        // 0: calls mapfixed
    virtual int getbank(uint16_t address);            // 1
    virtual void setbank(uint16_t address, int bank); // 2
    virtual void mapfixed();                          // 3
    // 4, 5: save-state chunks arrive with save states.
    virtual bool isstandardwrite(uint16_t address, uint8_t value); // 6
    virtual void setsavename(const std::filesystem::path& name);   // 7
    virtual int loadsav();                                         // 8: 0, 1 or 2
    // 9: writes the battery files; returns what went wrong (for a message box), empty when all is
    // saved or there is nothing to save.
    virtual std::string savesav();
    virtual void tick();                                    // 10: once per emulated second
    virtual std::string getname() const;                    // 11
    virtual void writerom(uint16_t address, uint8_t value); // 12
    virtual void writeram(uint16_t address, uint8_t value); // 13
    virtual uint8_t readrom(uint16_t address);              // 14
    virtual uint8_t readram(uint16_t address);              // 15
    virtual bool hasbatterydata() const;                    // 16
    virtual void init();                                    // 17
    // Save states: the cartridge writes its chunks, and takes each chunk of a state being loaded
    // between the markers "_BEGIN" and "_END"; false for a chunk it does not know.
    virtual void savestatechunks(tchunkwriter& w);
    virtual bool loadstatechunk(const tloadstate& c);
    // The tilt the player gives the cartridge (a tilt sensor's input, set by the driver): 0 to 511
    // across each axis, 255 level. Cartridges without a sensor ignore it.
    virtual void settilt(int x, int y);

    // Page handlers that forward to readrom / readram of the cartridge given as obj.
    static uint8_t readromhandler(void* obj, uint16_t address);
    static uint8_t readramhandler(void* obj, uint16_t address);

    // Empties the cartridge's page entries (pointer, handler and object).
    void clearpages();
    void mapopenbus(); // every page of the slot through readrom and readram

    // The machine's clock in its time units (2 097 152 a second), for a cartridge that keeps time of
    // its own; unset outside a machine.
    uint32_t (*clockfn)(const void* obj) = nullptr;
    const void* clockobj = nullptr;

    pagetable* pages = nullptr;     // the machine's page table, set when installed and at every reset
    std::filesystem::path savename; // base path of the battery files, without extension
};

} // namespace yub
