// The debugger's view of a running machine: the one place that knows how the machine keeps its
// registers, banks and memory.
#pragma once
#include "debugger/machineview.h"

namespace yub {

class tgb;

class tgbview : public tmachineview {
  public:
    explicit tgbview(tgb& gb) : gb(gb) {}

    tregisters registers() const override;
    uint8_t read(int bank, uint16_t address, bool quiet = true) const override;
    int bankat(uint16_t address) const override;
    bool romcartridge() const override;
    int rombank() const override;
    int rambank() const override;
    int wrambank() const override;
    int vrambank() const override;
    uint32_t romsize() const override;
    std::optional<uint16_t> romsum() const override;
    bool gbcmode() const override;
    uint32_t bootromsize() const override;
    uint32_t clock() const override;
    std::optional<uint32_t> unitstovblank() const override;

  private:
    tgb& gb;
};

} // namespace yub
