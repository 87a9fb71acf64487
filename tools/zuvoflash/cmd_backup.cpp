// backup FILE: the installed firmware, as the module reads it.
#include <cstdio>

#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

// Saves the installed firmware to a file. The path is judged first, so a refused one costs no
// flash read; the module then reads the image into memory, and the file is written between
// EnterCritical and LeaveCritical. A write error is printed after the critical part has been left.
int CmdBackup(Session& s, const std::string& path) {
    std::vector<uint8_t> image;
    std::string refused = RefuseBackupPath(s, path, "", false);
    if (!refused.empty()) {
        std::fprintf(stderr, "zuvoflash: %s\n", refused.c_str());
        return kExitSetup;
    }
    if (int rc = s.ReadInstalled(&image, "backup")) return rc;
    std::string error;
    EnterCritical();
    bool ok = tools::WriteFileReplacing(path, image, &error);
    LeaveCritical();
    if (!ok) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    s.Report("backup", 0);
    std::printf("%s: %zu bytes (flash from 0x500000; the ME region reads as 0xFF)\n", path.c_str(), image.size());
    return kExitOk;
}

}  // namespace zuvoflash
