// stubmark FILE MARKER: writes MARKER into the DOS stub of the PE file FILE at
// offset 0x50. Exits 1 with a message when FILE is no PE file with a DOS stub
// long enough.
#include <cstdio>
#include <string>

#include "stubmark.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: stubmark FILE MARKER\n"
                     "  writes MARKER (no terminator) at file offset 0x50 of the PE file FILE\n");
        return 2;
    }
    std::string error;
    if (!stubmark::MarkFile(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "stubmark: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
