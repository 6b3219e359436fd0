// Build step: writes the program's icon as a PNG file for installation (yub-makeicon FILE SIZE).
#include "ui/appicon.h"
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: yub-makeicon FILE SIZE\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "yub-makeicon: size must be 16 to 1024\n");
        return 2;
    }
    if (!yub::appicon(size).save(argv[1], "PNG")) {
        std::fprintf(stderr, "yub-makeicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
