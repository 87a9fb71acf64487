// factory [IMAGE] and restore IMAGE: a flash image on the board, as a flash
// programmer puts it there (the factory image, or a 16 MiB image file). Of an
// image only what it holds is written: a region that reads all 0xFF in it
// (the ME region of a backup, which the module cannot read) is kept from the
// board. Another board's image is refused unless --force.
#include <cstdio>
#include <cstring>

#include "tools/common/board_layout.h"
#include "tools/zuvoflash/interrupt.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

namespace {

bool AllErased(const uint8_t* p, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

int PutImage(Session& s, const std::string& path) {
    std::vector<uint8_t> image;
    std::string what = path.empty() ? "the factory image" : path;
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
        tools::Identity id = tools::ReadIdentity(image.data());
        std::vector<std::string> differences = tools::IdentityDifferences(id);
        if (!differences.empty()) {
            std::string text;
            for (const std::string& d : differences) text += (text.empty() ? "" : ", ") + d;
            if (!s.options().force) {
                std::fprintf(stderr,
                             "zuvoflash: %s is not an image of this board: %s; refused (--force puts it on "
                             "anyway)\n",
                             path.c_str(), text.c_str());
                return kExitOtherBoard;
            }
            std::printf("note: %s is not an image of this board (%s); --force puts it on\n", path.c_str(),
                        text.c_str());
        }
        std::vector<uint8_t> board;
        if (s.ReadFlash(&board)) {
            for (const tools::Region& r : tools::kRegions) {
                if (!AllErased(&image[r.offset], r.size) || AllErased(&board[r.offset], r.size)) continue;
                std::memcpy(&image[r.offset], &board[r.offset], r.size);
                std::printf("%s: %s holds none (all 0xFF); the board's is kept\n", r.name, path.c_str());
            }
        }
    }
    if (!Confirm(s, "Replace the flash of the board " + s.board_file() + " with " + what + "?")) return kExitDeclined;
    EnterCritical();
    SetCriticalMessage(kFirstInSave);
    int rc = s.LoadFactory(path.empty() ? nullptr : &image);
    if (rc == kExitOk) rc = s.SaveBoard();
    Journal j;
    std::string error;
    if (rc == kExitOk && ReadJournal(s.board_file(), &j, &error) && ClearJournal(s.board_file(), &error))
        std::printf("the record of the unfinished update of %s is removed: the board holds another image now\n",
                    j.capsule.c_str());
    if (rc == kExitOk) SetStopMessage(kStopBoardSaved);
    LeaveCritical();
    if (rc != kExitOk) return rc;
    std::printf("board: %s holds %s\n", s.board_file().c_str(), what.c_str());
    return Interrupts() ? kExitInterrupted : kExitOk;
}

}  // namespace

int CmdFactory(Session& s, const std::string& path) { return PutImage(s, path); }
int CmdRestore(Session& s, const std::string& path) { return PutImage(s, path); }

}  // namespace zuvoflash
