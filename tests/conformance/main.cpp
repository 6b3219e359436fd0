// yub-conformance: runs the public test ROMs through yub-headless and checks the results against
// expected.tsv.
#include <iostream>

#include "runner.h"

int main(int argc, char** argv) {
    auto opt = yub::conf::default_options();
#ifdef YUB_HEADLESS_PATH
    opt.headless = YUB_HEADLESS_PATH;
#endif
#ifdef YUB_CONFORMANCE_EXPECTED
    opt.expected = YUB_CONFORMANCE_EXPECTED;
#endif
    return yub::conf::conformance_main({argv + 1, argv + argc}, opt, std::cout, std::cerr);
}
