// The module's exported functions and the internal steps they call.
//
// Where they are:
//   exports.cpp     ZUVO_check_bios_sw_version, ZUVO_check_bios_image,
//                   ZUVO_update_bios_firmware
//   backup.cpp      ZUVO_get_bios_image
//   precheck.cpp    ZUVO_platform_specific_update_pre_check
//   identity.cpp    read_installed_identity, partial_update_precheck,
//                   check_installed_identity
//   validation.cpp  caller_admitted, check_capsule, flash_sequence_due
//   sequence.cpp    run_flash_sequence
//   region_map.h    the region map, find_region and the block count of a size
//
// All five exports are cdecl and extern "C", exported by their plain names.
#pragma once

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define ZUVO_CDECL __attribute__((cdecl))
#else
#define ZUVO_CDECL
#endif

extern "C" {
// Returns 4, the interface version.
uint32_t ZUVO_CDECL ZUVO_check_bios_sw_version(void);
// kind 1, 2, 3; result is set to 0 first. 0xFFFFFFFF for another kind.
uint32_t ZUVO_CDECL ZUVO_platform_specific_update_pre_check(int32_t kind, int32_t* result);
// buffer of *size bytes (at least 0x1000000); *size := 0x1000000 on success.
uint32_t ZUVO_CDECL ZUVO_get_bios_image(uint8_t* buffer, uint32_t* size);
// Validation pass: ZUVO_block_count := 0, caller admission, then the update
// with UPD_VALIDATE_ONLY added.
uint32_t ZUVO_CDECL ZUVO_check_bios_image(uint8_t* capsule, uintptr_t callback, uint32_t flags);
// Identity checks, flash service setup, capsule checks, the flash sequence
// (or its counting pass), flash service release.
uint32_t ZUVO_CDECL ZUVO_update_bios_firmware(uint8_t* capsule, uintptr_t callback, uint32_t flags);
}

namespace flashmod {

constexpr uint32_t kBootefiRecordSize = 157;
constexpr uint32_t kCapsuleHeaderSize = 0x1000;
constexpr uint32_t kCapsuleImageSize = 0x1001000;

// Maps the flash window for itself, finds the "$BOOTEFI$" record after the
// identity file GUID, copies 157 bytes, unmaps. 0, ERR_DRIVER or ERR_NO_IDENTITY.
uint32_t read_installed_identity(uint8_t record[kBootefiRecordSize]);
// True when every listed installed volume has its "_FVH" header.
bool partial_update_precheck();
// The identity checks of an update, in their order, under the stored flags
// word: ERR_NO_IDENTITY for any failed read, then unless UPD_SKIP_BOARD_CHECK
// ERR_BOARD_CODE, ERR_MODEL, ERR_VENDOR, ERR_BOOTEFI_BYTE, ERR_PARTIAL_PRECHECK.
// Stores no message. 0 when the update may go on.
uint32_t check_installed_identity();

// Admission of ZUVO_caller_id to a validation pass (ZUVO_check_bios_image).
bool caller_admitted();
// The capsule checks (message preset, probe, header, size, upload in a
// validation pass, verification by the caller table). On 0, *capsule points at
// the flash image inside the capsule.
uint32_t check_capsule(uint8_t** capsule);
// After check_capsule succeeded: whether the flash sequence (or, validating,
// its counting pass) runs, or the call returns 0 with the flash untouched.
bool flash_sequence_due();

// The flash sequence over the image (or its counting pass). Returns the status
// that ZUVO_update_bios_firmware returns.
uint32_t run_flash_sequence(uint8_t* image);

}  // namespace flashmod
