// Writes a sealed capsule of this board (firmware version 2) for the Windows
// flash utility's update test, using the image builder of the simulated
// PRYM.dll. Usage: make_test_capsule OUT.cap [VERSION] (default 2)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/flash_api.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_test_capsule OUT.cap [VERSION]\n");
        return 2;
    }
    const uint32_t version = argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 2;
    const uint32_t kImage = 0x1000000, kCapsule = 0x1001000;
    std::vector<uint8_t> image(kImage), capsule(kCapsule);
    if (!SimImage_Build(image.data(), kImage, version, 0) ||
        !SimCapsule_Build(image.data(), kImage, capsule.data(), kCapsule)) {
        std::fprintf(stderr, "make_test_capsule: the simulator could not build the capsule\n");
        return 1;
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(capsule.data(), 1, capsule.size(), f) != capsule.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_test_capsule: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: capsule of %u bytes\n", argv[1], unsigned(kCapsule));
    return 0;
}
