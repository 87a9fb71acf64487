// What the tools know of this board's flash: its size and the capsule's from
// the simulated board's own image format, and the region map and identity
// record as a flash utility carries them (its own copy, so that the Windows
// build needs no simulator code; only the region count is checked against
// the simulator's map here).
#pragma once

#include <cstdint>

#include "sim/firmware/image_builder.h"

namespace tools {

constexpr uint32_t kFlashSize = sim::image::kImageSize;
constexpr uint32_t kCapsuleSize = sim::image::kCapsuleSize;
constexpr uint32_t kCapsuleHeaderSize = sim::image::kCapsuleHeaderSize;
constexpr uint32_t kBlockSize = sim::image::kBlockSize;
constexpr uint32_t kRecordBlockOffset = sim::image::kRecordBlockOffset;
constexpr uint32_t kRecordBlockSize = sim::image::kRecordBlockSize;
constexpr uint32_t kBootefiRecordSize = sim::image::kBootefiRecordSize;

struct Region {
    const char* name;
    uint32_t offset;
    uint32_t size;
};

// The flash map, in flash order.
constexpr Region kRegions[] = {
    {"ME", 0x000000, 0x500000},
    {"NVRAM", 0x500000, 0x030000},
    {"NVRAM_BACKUP", 0x530000, 0x030000},
    {"FV_BACKUP", 0x560000, 0x010000},
    {"FV_EVENT_LOG", 0x570000, 0x010000},
    {"IGD", 0x580000, 0x010000},
    {"FV_DATA", 0x590000, 0x100000},
    {"FV_US_MAIN", 0x690000, 0x040000},
    {"FV_MAIN", 0x6D0000, 0x5F0000},
    {"FV_US_MR_ROM", 0xCC0000, 0x010000},
    {"FV_BB_AFTER_MEMORY_WRAPPER", 0xCD0000, 0x0C0000},
    {"FV_FSP_S", 0xD90000, 0x080000},
    {"FV_FSP_M", 0xE10000, 0x0E0000},
    {"FV_FSP_T", 0xEF0000, 0x010000},
    {"FV_BB", 0xF00000, 0x100000},
};
constexpr uint32_t kRegionCount = sizeof kRegions / sizeof kRegions[0];
static_assert(kRegionCount == sim::image::kRegionCount, "one region map");

// The region holding a flash offset (null past the flash).
const Region* RegionAt(uint32_t offset);
// The region of a name (whole-string match), or null.
const Region* FindRegion(const char* name);
// "ME, NVRAM, ..., FV_BB": every name, for messages.
const char* RegionNames();

// The identity file GUID that precedes the "$BOOTEFI$" record, UEFI order.
constexpr uint8_t kIdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                       0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
// Fields of the identity record (offsets from "$BOOTEFI$").
constexpr uint32_t kIdByte11 = 11;
constexpr uint32_t kIdModel = 14;
constexpr uint32_t kIdVendor = 74;
constexpr uint32_t kIdBoardCode = 106;
constexpr uint32_t kIdBoardCodeLength = 5;
constexpr uint32_t kIdVersion = 112;  // "MM.mm", the firmware version
constexpr uint32_t kIdDate = 120;     // "MM/DD/YYYY"

// The board this project's tools are for.
constexpr const char kBoardModel[] = "KV-ORBIT-Z900-M-STUDIO-LANXE";
constexpr const char kBoardVendor[] = "VEXA";
constexpr const char kBoardCode[] = "Q7310";

}  // namespace tools
