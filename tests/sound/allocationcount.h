// Counts the program's operator new calls, so a test can show that a path allocates nothing.
#pragma once

namespace yubtest {
long allocationcount();
} // namespace yubtest
