// verify IMAGE: the board against an image, region by region, as a flash
// programmer compares them. A region the image cannot hold (all 0xFF in it,
// as the ME region of a backup) is named and not counted. Given a capsule,
// the board is compared with what an update of it leaves: the capsule's
// image with the board's own BSA_ data and FV_BACKUP records.
#include <cstdio>
#include <cstring>

#include "sim/le_bytes.h"
#include "tools/common/board_layout.h"
#include "tools/zuvoflash/zuvoflash.h"

namespace zuvoflash {

int LoadImageFile(const std::string& path, std::vector<uint8_t>* image, bool* capsule) {
    std::string error;
    if (!tools::ReadWholeFile(path, image, &error)) {
        std::fprintf(stderr, "zuvoflash: %s\n", error.c_str());
        return kExitSetup;
    }
    // A capsule: its size, and the header size at +16.
    *capsule = image->size() == tools::kCapsuleSize && sim::Get32(image->data() + 16) == tools::kCapsuleHeaderSize;
    if (*capsule) image->erase(image->begin(), image->begin() + tools::kCapsuleHeaderSize);
    if (image->size() != tools::kFlashSize) {
        std::fprintf(stderr, "zuvoflash: %s is neither a 16 MiB flash image nor a capsule of this board (%zu bytes)\n",
                     path.c_str(), image->size());
        return kExitSetup;
    }
    return kExitOk;
}

int CmdVerify(Session& s, const std::string& path) {
    std::vector<uint8_t> image, board;
    bool capsule = false;
    if (int rc = LoadImageFile(path, &image, &capsule)) return rc;
    if (!s.ReadFlash(&board)) {
        std::fprintf(stderr, "zuvoflash: the simulated flash cannot be read\n");
        return kExitSetup;
    }
    std::vector<bool> written(tools::kRegionCount, true);
    if (capsule) {
        // Only what a full update writes; the rest is the board's own.
        tools::UpdateScope scope;
        tools::MergeBoardRecords(image.data(), board.data(), scope);
        std::vector<uint8_t> merged = image;
        image = board;
        written.assign(tools::kRegionCount, false);
        for (const tools::UpdatedPart& p : tools::UpdatedParts(scope)) {
            std::memcpy(&image[p.offset], &merged[p.offset], p.size);
            written[p.region] = true;
        }
        std::printf(
            "%s is a capsule: compared with what an update of it leaves (the board's own BSA_ data and "
            "FV_BACKUP records kept, the regions an update never writes left out)\n",
            path.c_str());
    }
    std::printf("the board %s against %s:\n", s.board_file().c_str(), path.c_str());
    nlohmann::json regions = nlohmann::json::array();
    uint32_t differing_regions = 0, not_held = 0;
    for (uint32_t index = 0; index < tools::kRegionCount; ++index) {
        const tools::Region& r = tools::kRegions[index];
        uint32_t blocks = 0, total = (r.size + tools::kBlockSize - 1) / tools::kBlockSize;
        bool erased = true;
        for (uint32_t i = 0; i < r.size && erased; ++i) erased = image[r.offset + i] == 0xFF;
        for (uint32_t at = 0; at < r.size; at += tools::kBlockSize) {
            uint32_t n = r.size - at < tools::kBlockSize ? r.size - at : tools::kBlockSize;
            if (std::memcmp(&image[r.offset + at], &board[r.offset + at], n) != 0) ++blocks;
        }
        std::string state;
        if (!written[index]) {
            state = "not written by an update";
            ++not_held;
            std::printf("  %-28s 0x%06X  not written by an update, not compared\n", r.name, r.offset);
        } else if (blocks && erased) {
            state = "not in the image";
            ++not_held;
            std::printf("  %-28s 0x%06X  not in the image (all 0xFF there), not compared\n", r.name, r.offset);
        } else if (blocks) {
            state = "differs";
            ++differing_regions;
            std::printf("  %-28s 0x%06X  differs (%u of %u blocks)\n", r.name, r.offset, blocks, total);
        } else {
            state = "same";
            std::printf("  %-28s 0x%06X  same\n", r.name, r.offset);
        }
        regions.push_back({{"name", r.name},
                           {"offset", r.offset},
                           {"blocks", total},
                           {"blocks_differing", erased || !written[index] ? 0 : blocks},
                           {"state", state}});
    }
    bool match = differing_regions == 0;
    std::printf("%s: %u of %u regions differ", match ? "match" : "no match", differing_regions,
                tools::kRegionCount - not_held);
    if (not_held) std::printf(" (%u more left out, named above)", not_held);
    std::printf("\n");
    s.doc()["image"] = path;
    s.doc()["capsule"] = capsule;
    s.doc()["regions"] = regions;
    s.doc()["match"] = match;
    return match ? kExitOk : kExitModule;
}

}  // namespace zuvoflash
