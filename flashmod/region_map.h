// The board's 16 MiB flash by named regions, and the layouts of the on-flash
// structures that the update reads or rewrites: firmware-volume header fields,
// the identity record of the installed firmware, the BSA_ record in
// FV_US_MAIN and the record block of FV_BACKUP.
//
// Offsets are from the start of the flash; offsets in the flash image of a
// capsule are the same.
#pragma once

#include <stdint.h>

namespace flashmod {

struct FLASH_REGION {
    uint32_t offset;
    uint32_t size;
    const char* name;
};

// The rows of the map, in order. The module names regions by these, so a
// region that the map does not hold cannot be named.
enum class RegionId : uint8_t {
    ME,
    NVRAM,
    NVRAM_BACKUP,
    FV_BACKUP,
    FV_EVENT_LOG,
    IGD,
    FV_DATA,
    FV_US_MAIN,
    FV_MAIN,
    FV_US_MR_ROM,
    FV_BB_AFTER_MEMORY_WRAPPER,
    FV_FSP_S,
    FV_FSP_M,
    FV_FSP_T,
    FV_BB,
    Count,
};

constexpr uint32_t kRegionCount = uint32_t(RegionId::Count);
extern const FLASH_REGION kFlashRegions[kRegionCount];

inline const FLASH_REGION& region(RegionId id) { return kFlashRegions[uint32_t(id)]; }

// The first row whose name equals name as a whole string; null when no row
// has it (also for a null name).
const FLASH_REGION* find_region(const char* name);

// 4 KiB blocks of a size, a remainder counting as one more block.
constexpr uint32_t kBlockSize = 0x1000;
constexpr uint32_t block_count(uint32_t size) { return size / kBlockSize + (size % kBlockSize ? 1 : 0); }

// ---------------------------------------------------------------------------
// Firmware-volume header fields (offsets from the start of a volume).
constexpr uint32_t kFvSignatureOffset = 40;
constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"
constexpr uint32_t kFvInvalidSignature = 0xFFFFFFFF;
constexpr uint32_t kFvHeaderLengthOffset = 48;   // 16-bit
constexpr uint32_t kFvExtHeaderOffset = 52;      // 16-bit, 0: no extended header
constexpr uint32_t kFvExtHeaderSizeOffset = 16;  // 32-bit, inside the extended header
// Bytes after header and extended header that a verification leaves out too.
constexpr uint32_t kFvVerifySlack = 24;

// ---------------------------------------------------------------------------
// Identity record of the installed firmware ("$BOOTEFI$ ..."), 157 bytes.
constexpr uint32_t kBootefiSignatureLength = 9;
constexpr uint32_t kBootefiByte11 = 11;
constexpr uint32_t kBootefiModel = 14;
constexpr uint32_t kBootefiVendor = 74;
constexpr uint32_t kBootefiBoardCode = 106;
constexpr uint32_t kBoardCodeLength = 5;
extern const char kBootefiSignature[10];  // "$BOOTEFI$"
extern const uint8_t kIdentityFileGuid[16];
// The board this module is for (kept apart from the descriptor exports).
extern const char kBoardModel[];   // "KV-ORBIT-Z900-M-STUDIO-LANXE"
extern const char kBoardVendor[];  // "VEXA"
extern const char kBoardCode[6];   // "Q7310"

// True when the 5 board-code bytes of an identity record are "Q7310".
bool board_code_matches(const uint8_t* record);

// ---------------------------------------------------------------------------
// BSA_ record in FV_US_MAIN: "BSA_", 32-bit length n, n data bytes.
constexpr uint32_t kBsaHeaderSize = 8;

// FV_BACKUP record block: 8-byte header, then records of a 32-bit tag, a
// 32-bit length n and n data bytes padded to a multiple of 4; a tag of
// 0xFFFFFFFF ends the list.
constexpr uint32_t kRecordBlockOffset = 0x564000;
constexpr uint32_t kRecordBlockSize = 0x4000;
constexpr uint32_t kRecordBlockHeader = 8;
constexpr uint32_t kRecordHeader = 8;
constexpr uint32_t kRecordEndTag = 0xFFFFFFFF;
constexpr uint32_t kSicfTag = 0x46434953;  // "SICF"
constexpr uint32_t kRecordBlockBlocks = kRecordBlockSize / kBlockSize;

// Bytes a record of length n takes (header and padded data), 64-bit so that
// a corrupted length cannot wrap.
constexpr uint64_t record_span(uint32_t length) { return kRecordHeader + ((uint64_t(length) + 3) & ~uint64_t(3)); }

}  // namespace flashmod
