// C exports of the simulated PRYM.dll through which a program that loads the
// real update module (the end-to-end tests, the flash utility under Wine)
// sets up and inspects the simulated board: the update firmware and its
// variants, the flash content, faults, counters, POST codes and the progress
// records that reached SEG32_CALLBACK. All cdecl; natively plain functions
// over the current board.
#pragma once

#include <stdint.h>

#include "platform/prym.h"
#include "sim/api.h"

#if defined(_WIN32) && !defined(_WIN64)
#define SIM_CDECL __attribute__((cdecl))
#else
#define SIM_CDECL
#endif

// SimFirmware_Install flags: parts to leave out or change.
enum {
    SIM_FW_NO_ASFH = 0x01,
    SIM_FW_NO_ANVM = 0x02,
    SIM_FW_NO_CAPSULE_SERVICE = 0x04,
    SIM_FW_NO_FLASH_SERVICE = 0x08,
    SIM_FW_NO_VARIABLE_SERVICE = 0x10,
    SIM_FW_CLEAR_NV_STORE = 0x20,
};

// SimFlash_Fault kinds.
enum {
    SIM_FAULT_NONE = 0,            // clears every fault
    SIM_FAULT_ERASE_ERROR = 1,     // value: block index
    SIM_FAULT_WRITE_ERROR = 2,     // value: block index
    SIM_FAULT_NEVER_VERIFY = 3,    // value: block index
    SIM_FAULT_POWER_CUT = 4,       // value: number of flash requests that still work
    SIM_FAULT_UNHANDLED = 5,       // value: flash command 0x20-0x24
    SIM_FAULT_CHUNK_REFUSED = 6,   // value: capsule chunk number
    SIM_FAULT_VERIFY_REFUSED = 7,  // value ignored
    SIM_FAULT_MAP = 8,             // value: physical address whose mapping fails
    SIM_FAULT_ALLOC = 9,           // value: allocation size that fails
};

struct SimFlashCounters {
    uint32_t size;  // set by the caller to sizeof(SimFlashCounters)
    uint32_t requests;
    uint32_t by_command[5];  // 0x20 enable, read, erase, write, 0x24 disable
    uint32_t clear_nv;
    uint32_t blocks_erased;
    uint32_t blocks_written;
    uint32_t flagged_writes;
    uint32_t errors;
    uint32_t ignored;
    uint32_t capsule_probes;
    uint32_t capsule_chunks;
    uint32_t capsule_verifies;
    uint32_t capsule_verified;     // 1 when the capsule held is verified
    uint32_t capsule_last_method;  // 2 or 4 (0: none)
    uint32_t capsule_uploaded;     // bytes of the capsule held
};

struct SimProgressRecord {
    uint64_t callback;
    FLASH_PROGRESS record;
};

typedef void(SIM_CDECL* SimProgressHook)(uint64_t callback, const FLASH_PROGRESS* record, void* context);

// A fresh default board (nothing installed, clock at 0, logs empty).
SIM_API void SIM_CDECL SimBoard_Reset(void);
// The update firmware with the SIM_FW_ flags; 1 on success.
SIM_API int SIM_CDECL SimFirmware_Install(uint32_t flags);
// Whole-flash content: size must be 0x1000000. 1 on success.
SIM_API int SIM_CDECL SimFlash_Load(const uint8_t* image, uint32_t size);
// Copies count bytes of the flash from offset; 1 on success.
SIM_API int SIM_CDECL SimFlash_Read(uint32_t offset, uint8_t* out, uint32_t count);
// The flash persisted in a file of 16 MiB. 1 on success.
SIM_API int SIM_CDECL SimFlash_LoadFile(const char* path);
SIM_API int SIM_CDECL SimFlash_SaveFile(const char* path);
SIM_API int SIM_CDECL SimFlash_Fault(uint32_t kind, uint32_t value);
// Fills the counters; 1 on success.
SIM_API int SIM_CDECL SimFlash_Counters(SimFlashCounters* out);
// The flash requests seen, as (command, offset, count, error) quadruples of
// uint32_t; returns the number of requests (copies at most max of them).
SIM_API uint32_t SIM_CDECL SimFlash_Requests(uint32_t* out, uint32_t max);

// POST codes and port 0xE0 bytes in order; the total count is returned, at
// most max bytes are copied.
SIM_API uint32_t SIM_CDECL SimBoard_PostCodes(uint8_t* out, uint32_t max);
SIM_API uint32_t SIM_CDECL SimBoard_PortE0(uint8_t* out, uint32_t max);
SIM_API uint32_t SIM_CDECL SimBoard_Cmos(uint32_t index);
// Progress records that reached SEG32_CALLBACK; count returned, max copied.
SIM_API uint32_t SIM_CDECL SimBoard_Progress(SimProgressRecord* out, uint32_t max);
// Calls hook for every SEG32_CALLBACK from now on (null: none).
SIM_API void SIM_CDECL SimBoard_OnProgress(SimProgressHook hook, void* context);
// Live mappings and allocations of the driver right now.
SIM_API void SIM_CDECL SimBoard_Resources(uint32_t* mappings, uint32_t* allocations);
// Clears the logs (POST codes, port 0xE0, progress records, flash requests,
// counters) without touching the flash.
SIM_API void SIM_CDECL SimBoard_ClearLogs(void);

// An image of this board (16 MiB) built by the simulator's image builder:
// version 1 and board data 1 give the factory image; another version changes
// the content of every region, other board data the board's own records
// (BSA_ data, the FV_BACKUP records other than SICF). 1 on success.
SIM_API int SIM_CDECL SimImage_Build(uint8_t* image, uint32_t size, uint32_t version, uint32_t board_data);
// A sealed capsule (0x1001000 bytes) around a 16 MiB image; 1 on success.
SIM_API int SIM_CDECL SimCapsule_Build(const uint8_t* image, uint32_t image_size, uint8_t* capsule,
                                       uint32_t capsule_size);

// Firmware variables of the board's store (for checking what an update set).
// Get: returns the size of the variable (0 when absent) and copies at most
// max bytes; attributes may be null.
SIM_API uint32_t SIM_CDECL SimVariable_Get(const char16_t* name, const uint8_t guid[16], uint8_t* out, uint32_t max,
                                           uint32_t* attributes);
// The board's variable store persisted in a file (a tool's board that keeps
// its firmware variables across runs). 1 on success.
SIM_API int SIM_CDECL SimVariable_LoadFile(const char* path);
SIM_API int SIM_CDECL SimVariable_SaveFile(const char* path);
SIM_API int SIM_CDECL SimVariable_Set(const char16_t* name, const uint8_t guid[16], uint32_t attributes,
                                      const uint8_t* data, uint32_t size);
