// What a flash utility reads in a 16 MiB flash image itself, before it hands
// anything to the update module: the identity record (board, vendor, board
// code, firmware version), and the board's own records that an update keeps
// (the BSA_ data in FV_US_MAIN, the records of the FV_BACKUP record block),
// merged from an installed image into a new one as the module merges them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/board_layout.h"

namespace tools {

struct Identity {
    bool found = false;
    std::string model;
    std::string vendor;
    std::string board_code;
    std::string version;  // "38.01"
    std::string date;     // "05/14/2025"
    uint8_t byte11 = 0;
};

// The identity record of an image (found as the module finds it: the GUID
// searched back from the end, then "$BOOTEFI$" after it).
Identity ReadIdentity(const uint8_t* image);
// "KV-ORBIT-Z900-M-STUDIO-LANXE, vendor VEXA, board code Q7310, firmware 38.01 of 05/14/2025"
std::string IdentityText(const Identity& id);
// How an identity differs from this board, one phrase per field:
// "board code XX (this board: Q7310)". Empty when it is this board's.
std::vector<std::string> IdentityDifferences(const Identity& id);

// Which parts of the flash an update writes (the update flags, by name).
struct UpdateScope {
    bool partial = false;
    bool whole_fv_backup = false;
    bool clear_nvram = false;
    bool replace_us_main = false;
};

// Copies the board's own data of installed into image, as an update does:
// the BSA_ data (unless scope.replace_us_main; only when both records have
// the same length) and the record block (installed records but SICF, then
// the image's SICF). Returns false when the image has no SICF record (the
// update then leaves the installed record block as it is).
bool MergeBoardRecords(uint8_t* image, const uint8_t* installed, const UpdateScope& scope);

// 4 KiB blocks that differ between a new image as an update would leave it
// (after MergeBoardRecords on a copy) and the installed flash, over every part
// the update writes. 0: the board already holds this image.
uint32_t BlocksToWrite(const uint8_t* new_image, const uint8_t* installed, const UpdateScope& scope);

// One part of the flash that an update writes.
struct UpdatedPart {
    sim::image::RegionIndex region;
    uint32_t offset;
    uint32_t size;
};
// What an update of this scope writes, in the order it writes it: FV_US_MAIN,
// the code regions, FV_BACKUP (whole, or only its record block), NVRAM_BACKUP
// and NVRAM.
std::vector<UpdatedPart> UpdatedParts(const UpdateScope& scope);

}  // namespace tools
