// Builds firmware images of this board and wraps them in capsules, for the
// simulated flash, the tests, the tools and the demo.
//
// An image is the whole 16 MiB flash as the board's firmware lays it out:
//
//   0x000000 ME                          (not a volume) "$MN2" manifest with
//                                        the ME version in its first 128 KiB
//   0x500000 NVRAM, 0x530000 NVRAM_BACKUP  volume header, a variable store in
//                                        the first blocks, the rest erased
//   0x560000 FV_BACKUP                   volume header, content, and the
//                                        record block at 0x564000 (0x4000)
//   0x570000 FV_EVENT_LOG, 0x580000 IGD  content
//   0x590000 .. 0xF00000                 the code volumes; FV_US_MAIN holds
//                                        the BSA_ record
//   0xF00000 FV_BB                       boot block; near its end the identity
//                                        file GUID and the "$BOOTEFI$" record
//
// Every volume starts with a firmware-volume header ("_FVH" at +40, header
// length at +48, extended-header offset at +52; the extended header's size
// at +16 of it). Content bytes always have bit 7 set, so no ASCII tag (BSA_,
// $BOOTEFI$, $MN2, _FVH, SICF) and no GUID of the layout can occur in them by
// chance; the end of each volume is left erased (0xFF), as a real build leaves
// the unused tail of a volume.
//
// Everything is a plain knob of ImageRecipe; a default ImageRecipe gives a valid
// image of this board with a SICF record and a BSA_ record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace sim {
namespace image {

constexpr uint32_t kImageSize = 0x01000000;
constexpr uint32_t kBlockSize = 0x1000;
constexpr uint32_t kRegionCount = 15;

// The board's flash layout: name, offset and size of each region, in flash
// order (the simulated firmware's own copy of the map; the tools read it
// too, as constant data that needs no simulator code linked).
struct LayoutRow {
    const char* name;
    uint32_t offset;
    uint32_t size;
};
inline constexpr LayoutRow kLayout[kRegionCount] = {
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
enum RegionIndex : uint32_t {
    kMe = 0,
    kNvram,
    kNvramBackup,
    kFvBackup,
    kFvEventLog,
    kIgd,
    kFvData,
    kFvUsMain,
    kFvMain,
    kFvUsMrRom,
    kFvBbAfterMemoryWrapper,
    kFvFspS,
    kFvFspM,
    kFvFspT,
    kFvBb,
};
// Row index of a name (whole-string match), or -1.
int FindLayout(const std::string& name);

// Firmware-volume header fields.
constexpr uint32_t kFvSignatureOffset = 40;
constexpr uint32_t kFvSignature = 0x4856465F;  // "_FVH"
constexpr uint32_t kFvHeaderLengthOffset = 48;
constexpr uint32_t kFvExtOffsetOffset = 52;
constexpr uint32_t kFvHeaderLength = 0x48;

// The FV_BACKUP record block.
constexpr uint32_t kRecordBlockOffset = 0x564000;
constexpr uint32_t kRecordBlockSize = 0x4000;
constexpr uint32_t kRecordBlockHeaderSize = 8;
constexpr uint32_t kRecordEnd = 0xFFFFFFFF;
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t kTagSicf = Tag("SICF");

// The identity file GUID {4CC14F19-C626-4AB6-9DEA-CA6C01FD10CD}, UEFI order.
inline constexpr uint8_t kIdentityGuid[16] = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                              0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};
constexpr uint32_t kBootefiRecordSize = 157;

// One record of the record block. length_field >= 0 stores that length in
// the record instead of data.size() (a corrupted record); the data bytes
// written are still data.size(), padded to a multiple of 4.
struct Record {
    uint32_t tag = 0;
    std::vector<uint8_t> data;
    int64_t length_field = -1;
};

// The identity record of the installed firmware.
struct IdentitySpec {
    bool guid = true;                                    // the identity file GUID before the record
    bool record = true;                                  // the "$BOOTEFI$" record itself
    uint32_t guid_offset = 0xF80000;                     // flash offset of the GUID (multiple of 8)
    uint32_t record_gap = 0x30;                          // record starts this many bytes after the GUID
    std::string model = "KV-ORBIT-Z900-M-STUDIO-LANXE";  // NUL-terminated at +14
    std::string vendor = "VEXA";                         // NUL-terminated at +74
    std::string board_code = "Q7310";                    // 5 bytes at +106
    uint8_t byte11 = 0;
};

// The ME manifest.
struct MeSpec {
    bool manifest = true;
    uint32_t offset = 0x3000;  // flash offset of "$MN2"
    uint16_t major = 16, minor = 1, hotfix = 32, build = 2473;
};

struct ImageRecipe {
    // Content generation. Two specs that differ only in a region's version
    // differ in that region's content bytes (the header stays alike).
    uint32_t seed = 0x5EED1E55;
    std::array<uint32_t, kRegionCount> version{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    // Which regions start with a volume header (never the ME region).
    std::array<bool, kRegionCount> volume_header{
        {false, true, true, true, true, false, true, true, true, true, true, true, true, true, true}};
    // Extended-header size per volume (0: no extended header).
    std::array<uint32_t, kRegionCount> ext_header_size{{0, 0, 0, 0, 0, 0, 0x14, 0x14, 0x14, 0, 0x14, 0, 0, 0, 0x14}};
    // Share of each volume that holds content, in eighths; the rest is 0xFF.
    uint32_t content_eighths = 5;

    IdentitySpec identity;
    MeSpec me;

    // BSA_ record in FV_US_MAIN: tag, 32-bit length, data.
    bool bsa = true;
    uint32_t bsa_offset = 0x800;    // from the start of FV_US_MAIN
    uint32_t bsa_length = 0x60;     // data bytes
    uint32_t bsa_seed = 1;          // board-specific data: differs per board
    int64_t bsa_length_field = -1;  // >= 0: store this length instead

    // The record block: an 8-byte header, then these records, then 0xFF.
    uint32_t record_header_tag = Tag("RBK1");
    std::vector<Record> records;  // empty and default_records: the default set
    bool default_records = true;
    bool sicf = true;           // the default set holds a SICF record
    uint32_t records_seed = 1;  // board-specific records (A, B) differ per board

    // NVRAM and NVRAM_BACKUP: blocks of variable data after the header.
    uint32_t nvram_used_blocks = 6;
    uint32_t nvram_backup_used_blocks = 3;
};

// The default record set: A ("MACA"), SICF (when sicf), B ("SERN"); the SICF
// data depends on the image (seed), A and B on records_seed.
std::vector<Record> DefaultRecords(const ImageRecipe& recipe);

// Builds the 16 MiB image.
std::vector<uint8_t> BuildImage(const ImageRecipe& recipe = ImageRecipe());

// Helpers over an image (or an installed flash) of 16 MiB.
// Offset of the first "BSA_" in FV_US_MAIN, or -1.
int64_t FindBsa(const uint8_t* image);
// The records of a record block (walks as the firmware does; stops at
// 0xFFFFFFFF or at a record that would leave the block).
std::vector<Record> ParseRecords(const uint8_t* block);
// Writes a record block image: header tag, records, 0xFF up to 0x4000 bytes.
// False when the records do not fit.
bool WriteRecordBlock(uint8_t* block, uint32_t header_tag, const std::vector<Record>& records);
// Writes the identity file GUID and the "$BOOTEFI$" record into a 16 MiB
// image, naming firmware version "38.NN" (the image builder passes the
// content version of FV_BB).
void WriteIdentity(uint8_t* image, const IdentitySpec& id, uint32_t version = 1);
// Puts a volume header at region start (size = the region's size).
void WriteVolumeHeader(uint8_t* volume, uint32_t size, uint32_t ext_header_size);

// ---- capsules ----

constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleSize = 0x1001000;  // header + image
extern const uint8_t kCapsuleGuid[16];

struct CapsuleSpec {
    bool guid = true;  // false: a wrong GUID
    uint32_t header_size = kCapsuleHeaderSize;
    uint32_t flags = 0;
    uint32_t image_size = kCapsuleSize;
    uint16_t image_offset = kCapsuleHeaderSize;  // the field at +28
    // Seal the capsule for the simulated capsule service (its SHA-256 seal in
    // header bytes the update module does not interpret).
    bool seal = true;
    // Runs last, over the finished capsule (after the seal).
    std::function<void(std::vector<uint8_t>&)> post_process;
};

// A capsule of 0x1001000 bytes: the header, then the image at 0x1000 (the
// image is always placed at 0x1000; image_offset only sets the field).
std::vector<uint8_t> MakeCapsule(const std::vector<uint8_t>& image, const CapsuleSpec& recipe = CapsuleSpec());

}  // namespace image
}  // namespace sim
