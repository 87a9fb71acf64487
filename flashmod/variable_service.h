// UEFI variables through the firmware's SMI variable service (SMI value 0xEF),
// with buffers found through the DSDT name "ANVM" or allocated.
//
// Callers: the flash sequence (FTMActiveFlag) and pre-check kind 3.
//
// Use: setup_variable_service(); only when it succeeded get_variable or
// set_variable; then release_variable_service() in any case.
#pragma once

#include <stdint.h>

#include "flashmod/smi_commands.h"

namespace flashmod {

constexpr uint8_t VAR_FUNCTION_GET = 1;
constexpr uint8_t VAR_FUNCTION_SET = 3;

constexpr uint32_t kAnvmBlockSize = 24;
constexpr uint32_t kAnvmRegs = 8;
constexpr uint32_t kAnvmRequest = 12;
constexpr uint32_t kAnvmName = 16;
constexpr uint32_t kAnvmData = 20;

constexpr uint32_t kVarRegsSize = 128;
constexpr uint32_t kVarRegsCleared = 48;
constexpr uint32_t kVarRequestSize = 128;
constexpr uint32_t kVarNameSize = 512;
constexpr uint32_t kVarNameUnits = 256;  // terminator included
constexpr uint32_t kVarDataSize = 0x20000;
constexpr uint32_t kVarSetCopyLimit = 0x1A000;

// Offsets in the VAR_REGS register image.
constexpr uint32_t kVarRegsCommand = 0;  // bits 0-7 0xEF, bits 8-15 function / error code
constexpr uint32_t kVarRegsRequest = 4;  // physical address of VAR_REQUEST
constexpr uint32_t kVarRegsResult = 24;  // bit 0: the request failed

#pragma pack(push, 1)
struct VAR_REQUEST {
    uint8_t guid[16];     // vendor GUID, UEFI byte order
    uint32_t name_phys;   // physical address of the name buffer
    uint32_t attributes;  // set: in; get: out
    uint32_t size;        // data size in bytes, in and out
    uint32_t data_phys;   // physical address of the data buffer
};
#pragma pack(pop)
static_assert(sizeof(VAR_REQUEST) == 32, "VAR_REQUEST is 32 packed bytes");

// 64-bit UEFI status values answered by get_variable / set_variable.
constexpr uint64_t VAR_SUCCESS = 0;
constexpr uint64_t VAR_INVALID_PARAMETER = 0x8000000000000002ull;
constexpr uint64_t VAR_UNSUPPORTED = 0x8000000000000003ull;
constexpr uint64_t VAR_BUFFER_TOO_SMALL = 0x8000000000000005ull;
constexpr uint64_t VAR_DEVICE_ERROR = 0x8000000000000007ull;
constexpr uint64_t VAR_NOT_FOUND = 0x800000000000000Eull;
constexpr uint64_t VAR_ABORTED = 0x8000000000000015ull;
constexpr uint64_t VAR_NOT_HANDLED = 0xFFFFFFFFFFFFFFFFull;

// Nonzero when ready (returns at once when already ready).
bool setup_variable_service();
// Releases what the setup made (discovery mappings and buffers). Returns true.
bool release_variable_service();

// Reads a variable. attributes and data may be null; size is in and out
// (on an error status it receives the size the firmware reported). Never
// copies more than the caller's size or the 0x20000-byte data buffer holds.
uint64_t get_variable(const char16_t* name, const uint8_t guid[16], uint32_t* attributes, uint64_t* size, void* data);
// Writes a variable; at most 0x1A000 bytes of data are copied, the full size
// is sent.
uint64_t set_variable(const char16_t* name, const uint8_t guid[16], uint32_t attributes, uint64_t size,
                      const void* data);

}  // namespace flashmod
