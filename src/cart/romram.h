// ROM with RAM and no controller: the RAM is always enabled and nothing can be switched.
#pragma once
#include "cart/mbcbase.h"

namespace yub {

class tcartromram : public tcartmbcbase {
  public:
    using tcartmbcbase::tcartmbcbase;
    bool isstandardwrite(uint16_t address, uint8_t value) override;
    std::string getname() const override;
    void init() override;
};

} // namespace yub
