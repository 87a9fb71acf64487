// The firmware's SMI flash service and capsule service, as the module uses
// them: buffer discovery through the DSDT name "ASFH", per-call setup and
// release, the flash requests 0x20-0x24 with their progress record, the
// ClearNV request and the capsule probe, upload and verification.
//
// Where they are:
//   flash_service.cpp    setup/release_flash_service, flash_*, report_progress,
//                        the accessors
//   capsule_service.cpp  setup_capsule_buffers, capsule_*
// Callers: the validation, sequence, backup and pre-check files.
//
// The record layouts below are what crosses into system-management mode; the
// simulated firmware reads the same offsets.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "flashmod/ports.h"
#include "flashmod/post_codes.h"
#include "flashmod/smi_commands.h"
#include "platform/prym.h"

namespace flashmod {

// ---------------------------------------------------------------------------
// Sizes of the flash side.
constexpr PRYM_PHYS kFlashWindowPhys = 0xFF000000u;
constexpr uint32_t kFlashSize = 0x01000000u;
constexpr uint32_t kFlashDataBufferSize = 0x20000;
constexpr uint32_t kFlashRequestSize = 17;
constexpr uint32_t kCapsuleProbeSize = 512;
constexpr uint32_t kCapsuleProbeCleared = 259;
constexpr uint32_t kCapsuleLoadSize = 256;
constexpr uint32_t kCapsuleChunkSize = 0x10000;
constexpr uint32_t kCapsuleVerifySize = 256;
constexpr uint32_t kAcpiTableBufferSize = 4096;

// High word of FLASH_REQUEST while the FV_BACKUP record block is written.
constexpr uint32_t kRecordBlockHighWord = 0x80000000u;

// Verification methods in CAPSULE_VERIFY_RECORD.
constexpr uint8_t kVerifyMethodDefault = 2;
constexpr uint8_t kVerifyMethodRuntime = 4;

// ---------------------------------------------------------------------------
// Record layouts.
#pragma pack(push, 1)
struct FLASH_REQUEST {
    uint32_t buffer_low;   // physical address of the flash data buffer
    uint32_t buffer_high;  // 0, or 0x80000000 for the record block write
    uint32_t offset;       // flash offset of the first byte
    uint32_t count;        // byte count
    uint8_t error;         // written by the firmware; 0 = success
};
// What the module presets into FLASH_REQUEST.error before each request. The
// firmware never reads the byte and always writes its answer there.
constexpr uint8_t FLASH_NO_ANSWER = 0xFF;
// The verify record's status byte as the module sends it: the firmware
// always writes its verdict there (0 = verified).
constexpr uint8_t CAPSULE_NO_ANSWER = 0xFF;
struct CAPSULE_LOAD_RECORD {
    uint64_t chunk_phys;  // physical address of the chunk buffer
    uint32_t offset;      // offset of this chunk within the capsule
    uint32_t size;        // at most 0x10000
    uint8_t status;       // 1 from the module, 0 when the firmware took it
};
struct CAPSULE_VERIFY_RECORD {
    uint8_t method;  // 2 or 4
    uint32_t seven;  // always 7
    uint8_t reserved1[16];
    uint32_t image_size;  // capsule image size from its header
    uint8_t reserved2[4];
    uint8_t status;  // written by the firmware: 0 = verified
    uint8_t reserved3[4];
};
#pragma pack(pop)
static_assert(sizeof(FLASH_REQUEST) == 17, "FLASH_REQUEST is 17 packed bytes");
static_assert(sizeof(CAPSULE_LOAD_RECORD) == 17, "CAPSULE_LOAD_RECORD is 17 packed bytes");
static_assert(sizeof(CAPSULE_VERIFY_RECORD) == 34, "CAPSULE_VERIFY_RECORD is 34 packed bytes");
static_assert(offsetof(CAPSULE_VERIFY_RECORD, image_size) == 21, "image size at 21");
static_assert(offsetof(CAPSULE_VERIFY_RECORD, status) == 29, "status at 29");

// Offsets of the buffer addresses in the 32-byte ASFH block.
constexpr uint32_t kAsfhBlockSize = 32;
constexpr uint32_t kAsfhData = 8;
constexpr uint32_t kAsfhRequest = 12;
constexpr uint32_t kAsfhProbe = 16;
constexpr uint32_t kAsfhLoad = 20;
constexpr uint32_t kAsfhChunk = 24;
constexpr uint32_t kAsfhVerify = 28;

// ---------------------------------------------------------------------------
// Flash service (per call).

// Stores "Driver shell error."; maps the flash window; gets the capsule
// buffers ready; takes the data buffer and the request block from the ASFH
// block or allocates them; maps both. 0 on success, ERR_DRIVER on any failure
// (and then everything this call made is released again).
uint32_t setup_flash_service();
// Unmaps the flash window, the data buffer and the request block; frees the
// latter two when they were allocated. Safe to call when not set up.
void release_flash_service();

// The flash requests. Without a ready flash service they raise nothing and
// return 0xFF. Enable, disable, erase and write do nothing in a validation
// pass, except that disable still clears CMOS 0x78 and write adds 1 to
// ZUVO_block_count instead. A performed write first subtracts 1 from it.
// flash_read/erase/write refuse (0xFF, nothing raised) a count above the
// 0x20000-byte data buffer. Read, erase and write return the firmware's
// error byte; a request the firmware did not answer returns FLASH_NO_ANSWER.
void flash_enable();
void flash_disable();
uint8_t flash_read(uint32_t offset, uint32_t count);
uint8_t flash_erase(uint32_t offset, uint32_t count);
uint8_t flash_write(uint32_t offset, uint32_t count, const uint8_t* source);
// "ClearNV" in the data buffer, raised as a read of count 0. Sent also in a
// validation pass; no progress record, no callback, no port 0xE0 write.
// Returns the firmware's error byte (0xFF when not sent).
uint8_t flash_clear_nv();
// FLASH_REQUEST +4 for the following requests (0 or kRecordBlockHighWord).
void flash_set_high_word(uint32_t value);

// Relays FLASH_PROGRESS to SEG32_CALLBACK when the stored callback is nonzero.
void report_progress();

// The mapped 16 MiB flash window and the mapped flash data buffer while the
// flash service is set up; null otherwise.
const uint8_t* flash_window();
uint8_t* flash_data_buffer();

// ---------------------------------------------------------------------------
// Capsule service (kept for the module's lifetime).

// Discovers the ASFH block, takes or allocates the four capsule buffers and
// maps them. Remembered once it succeeds; retried until then.
bool setup_capsule_buffers();
// The probe, asked once; the answer (also a negative one) is kept.
bool capsule_service_present();
// Uploads size bytes in chunks of 0x10000 bytes.
bool capsule_upload(const uint8_t* capsule, uint32_t size);
// Has the firmware verify the uploaded capsule: method 4 when flags holds
// UPD_RUNTIME_FLASH, else 2.
bool capsule_verify(uint32_t flags, uint32_t image_size);

}  // namespace flashmod
