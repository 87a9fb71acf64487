// The flash region map of this board and the identity constants of the
// installed firmware.
#include "flashmod/region_map.h"

namespace flashmod {

// The rows must stay in RegionId order, because region() indexes this table directly. They cover
// the 16 MiB without gap or overlap: NVRAM at 0x500000 plus 0x030000 ends at 0x530000, where
// NVRAM_BACKUP starts, and FV_BB ends at 0x1000000.
constexpr FLASH_REGION kFlashRegions[kRegionCount] = {
    {0x000000, 0x500000, "ME"},
    {0x500000, 0x030000, "NVRAM"},
    {0x530000, 0x030000, "NVRAM_BACKUP"},
    {0x560000, 0x010000, "FV_BACKUP"},
    {0x570000, 0x010000, "FV_EVENT_LOG"},
    {0x580000, 0x010000, "IGD"},
    {0x590000, 0x100000, "FV_DATA"},
    {0x690000, 0x040000, "FV_US_MAIN"},
    {0x6D0000, 0x5F0000, "FV_MAIN"},
    {0xCC0000, 0x010000, "FV_US_MR_ROM"},
    {0xCD0000, 0x0C0000, "FV_BB_AFTER_MEMORY_WRAPPER"},
    {0xD90000, 0x080000, "FV_FSP_S"},
    {0xE10000, 0x0E0000, "FV_FSP_M"},
    {0xEF0000, 0x010000, "FV_FSP_T"},
    {0xF00000, 0x100000, "FV_BB"},
};

namespace {

// Constexpr so that the static_assert below can use it; find_region calls it at run time too.
// Neither pointer may be null.
constexpr bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        // The bytes are equal here, so a zero ends both strings. "NVRAM" and "NVRAM_BACKUP"
        // already differ at index 5, zero against '_'.
        if (*a == 0) return true;
    }
}

// Each RegionId names the row of the same name.
constexpr struct {
    RegionId id;
    const char* name;
} kRowNames[] = {
    {RegionId::ME, "ME"},
    {RegionId::NVRAM, "NVRAM"},
    {RegionId::NVRAM_BACKUP, "NVRAM_BACKUP"},
    {RegionId::FV_BACKUP, "FV_BACKUP"},
    {RegionId::FV_EVENT_LOG, "FV_EVENT_LOG"},
    {RegionId::IGD, "IGD"},
    {RegionId::FV_DATA, "FV_DATA"},
    {RegionId::FV_US_MAIN, "FV_US_MAIN"},
    {RegionId::FV_MAIN, "FV_MAIN"},
    {RegionId::FV_US_MR_ROM, "FV_US_MR_ROM"},
    {RegionId::FV_BB_AFTER_MEMORY_WRAPPER, "FV_BB_AFTER_MEMORY_WRAPPER"},
    {RegionId::FV_FSP_S, "FV_FSP_S"},
    {RegionId::FV_FSP_M, "FV_FSP_M"},
    {RegionId::FV_FSP_T, "FV_FSP_T"},
    {RegionId::FV_BB, "FV_BB"},
};

constexpr bool rows_match_ids() {
    // Without this count check, an id added to the enum but not to kRowNames would go unchecked.
    if (sizeof kRowNames / sizeof kRowNames[0] != kRegionCount) return false;
    for (const auto& row : kRowNames)
        if (!same_name(kFlashRegions[uint32_t(row.id)].name, row.name)) return false;
    return true;
}
static_assert(rows_match_ids(), "every RegionId names its own row of the map");

}  // namespace

const char kBootefiSignature[10] = "$BOOTEFI$";
const uint8_t kIdentityFileGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                       0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
const char kBoardModel[] = "KV-ORBIT-Z900-M-STUDIO-LANXE";
const char kBoardVendor[] = "VEXA";
// Five characters and a terminator; board_code_matches compares only the five.
const char kBoardCode[6] = "Q7310";

// Whole-string equality, terminators included.
const FLASH_REGION* find_region(const char* name) {
    // same_name reads through both pointers at once, so null has to stop here.
    if (!name) return nullptr;
    for (uint32_t i = 0; i < kRegionCount; ++i)
        if (same_name(kFlashRegions[i].name, name)) return &kFlashRegions[i];
    return nullptr;
}

// The record must be non-null and hold at least 111 bytes (106 + 5). What follows the code is not
// looked at, so a longer code beginning with "Q7310" matches too.
bool board_code_matches(const uint8_t* record) {
    for (uint32_t i = 0; i < kBoardCodeLength; ++i)
        if (record[kBootefiBoardCode + i] != uint8_t(kBoardCode[i])) return false;
    return true;
}

}  // namespace flashmod
