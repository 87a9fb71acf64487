// factory [IMAGE]: a whole flash image on the board, as a flash programmer
// puts it there (the factory image, or a 16 MiB image file).
#include <cstdio>

#include "tools/common/board_layout.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

int CmdFactory(Session& s, const std::string& path) {
    std::vector<uint8_t> image;
    if (!path.empty()) {
        std::string error;
        if (!tools::ReadWholeFile(path, &image, &error)) {
            std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
            return kExitSetup;
        }
        if (image.size() != tools::kFlashSize) {
            std::fprintf(stderr, "zuvoflash: %s is not a 16 MiB flash image (%zu bytes)\n", path.c_str(), image.size());
            return kExitSetup;
        }
    }
    if (!Confirm(s, "Replace the whole flash of the board " + s.board_file() + "?")) return kExitDeclined;
    if (int rc = s.LoadFactory(path.empty() ? nullptr : &image, path.empty() ? "the factory image" : path)) return rc;
    return s.SaveBoard();
}

}  // namespace zuvoflash
