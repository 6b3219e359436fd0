// Functions split out of a hot loop for reading that must still compile into it: a call per CPU
// piece or per LCD step would cost more than the work inside.
#pragma once

#define YUB_INLINE [[gnu::always_inline]] inline
