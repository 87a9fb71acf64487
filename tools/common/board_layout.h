// What the tools know of this board's flash: its size and the capsule's from
// the simulated board's own image format, and the region map and identity
// record as a flash utility reads them (the region map is the image format's
// own table, constant data that the Windows build uses without simulator code).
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

// The flash map, in flash order: the board's one table, indexed by
// sim::image::RegionIndex.
using Region = sim::image::LayoutRow;
inline constexpr const Region (&kRegions)[sim::image::kRegionCount] = sim::image::kLayout;
constexpr uint32_t kRegionCount = sim::image::kRegionCount;

// The region holding a flash offset (null past the flash).
const Region* RegionAt(uint32_t offset);
// "ME, NVRAM, ..., FV_BB": every name, for messages.
const char* RegionNames();

// The identity file GUID that precedes the "$BOOTEFI$" record, UEFI order.
inline constexpr const uint8_t (&kIdentityGuid)[16] = sim::image::kIdentityGuid;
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
