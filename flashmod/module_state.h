// Module-wide state of the firmware-update module, its status codes, update
// flags and message texts, and the data exports that the flash utility reads.
//
// Where they are:
//   module_state.cpp  g_module, set_message, flashmod_reset_for_test
//   descriptor.cpp    the ZUVO_ data exports and their initial values
//   The state structs below are filled by flash_service.cpp,
//   capsule_service.cpp and variable_service.cpp; the validation, region-map,
//   sequence, backup and pre-check files read g_module.flags and
//   g_module.callback, and change ZUVO_block_count only through
//   block_count.h and ZUVO_message only through set_message.
//
// The module has no entry point and links no run-time: everything here is
// plain static storage that is zero at load (g_module) or initialised data
// (the descriptor). Nothing here has a constructor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/bytes.h"
#include "platform/prym.h"

// ---------------------------------------------------------------------------
// Data exports (descriptor.cpp). Exported by these exact names from both DLLs.
extern "C" {
extern char ZUVO_mb[32];
extern char ZUVO_customer[8];
extern char ZUVO_major_version[4];
extern char ZUVO_minor_version[4];
extern uint32_t ZUVO_hardware_compatible_version;
extern uint32_t ZUVO_flash_size;
extern char ZUVO_date[12];
extern uint32_t ZUVO_caller_id;
extern char ZUVO_Model_String[32];
extern uint32_t ZUVO_systemflag;
extern uint32_t ZUVO_pmbase;
extern uint32_t ZUVO_A_S5_Pkg;
extern uint32_t ZUVO_logo;
extern uint8_t ZUVO_product;
extern uint32_t ZUVO_boot_block_version;
extern uint32_t ZUVO_block_count;
extern char ZUVO_message[128];
}

namespace flashmod {

constexpr uint32_t kMessageSize = 128;  // sizeof ZUVO_message

// ---------------------------------------------------------------------------
// Status codes returned by the exported functions (0 = success).
constexpr uint32_t STATUS_OK = 0;
constexpr uint32_t ERR_BOARD_CODE = 0x80000001;
constexpr uint32_t ERR_MODEL = 0x80000002;
constexpr uint32_t ERR_VENDOR = 0x80000004;
constexpr uint32_t ERR_BOOTEFI_BYTE = 0x80000005;
constexpr uint32_t ERR_PARTIAL_PRECHECK = 0x80000009;
constexpr uint32_t ERR_NO_IDENTITY = 0x80000010;
constexpr uint32_t ERR_DRIVER = 0x80000020;
constexpr uint32_t ERR_BUFFER_SIZE = 0x80000021;
constexpr uint32_t ERR_CALLER = 0x80000022;
constexpr uint32_t ERR_CAPSULE_FORMAT = 0x80001000;
constexpr uint32_t ERR_SECURE_LOAD = 0x80001001;
constexpr uint32_t ERR_SECURITY = 0x80001002;
// A flash request failed: in the flash sequence (which still runs to its
// end) an erase or write request reported an error byte or was not answered,
// a block still differed after its retries, or the ClearNV request failed;
// in pre-check kind 1 the read of the ME region failed.
constexpr uint32_t ERR_FLASH_FAILED = 0x80000030;
// Pre-check of an unknown kind.
constexpr uint32_t ERR_PRECHECK_KIND = 0xFFFFFFFF;

// Interface version answered by ZUVO_check_bios_sw_version.
constexpr uint32_t kInterfaceVersion = 4;

// ---------------------------------------------------------------------------
// Update flags (the flags word of ZUVO_check_bios_image / ZUVO_update_bios_firmware).
constexpr uint32_t UPD_VALIDATE_ONLY = 0x80000000;
constexpr uint32_t UPD_SKIP_BOARD_CHECK = 0x00000008;
constexpr uint32_t UPD_RUNTIME_FLASH = 0x00000010;
constexpr uint32_t UPD_PARTIAL = 0x00000100;
constexpr uint32_t UPD_WHOLE_FV_BACKUP = 0x00000400;
constexpr uint32_t UPD_CLEAR_NVRAM = 0x00000800;
constexpr uint32_t UPD_REPLACE_US_MAIN = 0x00001000;
constexpr uint32_t UPD_SKIP_FV_PRECHECK = 0x00002000;
constexpr uint32_t UPD_SET_FTM_FLAG = 0x00008000;

// ---------------------------------------------------------------------------
// Message texts stored in ZUVO_message (exact, trailing blanks included).
constexpr char MSG_DRIVER_SHELL_ERROR[] = "Driver shell error.";
constexpr char MSG_INTEGRITY_FAILED[] = "Image integrity check failed.";
constexpr char MSG_FILE_FORMAT[] = "The file format is not correct. Ensure that the filename extension is .CAP.";
constexpr char MSG_SECURE_LOAD_FAILED[] = "Failed to securely load BIOS.";
constexpr char MSG_SECURITY_FAILED[] = "Security verification failed.";
constexpr char MSG_IMAGE_OUTDATED[] = "Image outdated. ";
constexpr char MSG_UPDATE_COMPLETED[] = "BIOS update successfully completed. ";
constexpr char MSG_VALIDATION_COMPLETED[] = "Image validation sucessfully completed. ";
constexpr char MSG_BIOS_SIZE[] = "Incorrect bios size in DMI.";
constexpr char MSG_IMAGE_READ[] = "Image read successfully completed.";
constexpr char MSG_ME_VERSION[] = "Get current ME version successfully.";
// 141 characters: longer than ZUVO_message. set_message stores its first
// 127 characters and the terminator (ZUVO_message keeps its fixed size).
constexpr char MSG_BITLOCKER[] =
    "Please back up your Bitlocker recovery key and suspend Bitlocker encryption in the "
    "operating system before updating your BIOS or ME firmware.";

// Stores text in ZUVO_message with its terminator. Never writes past the 128
// bytes of the export; a longer text is cut to 127 characters and terminated.
void set_message(const char* text);

// ---------------------------------------------------------------------------
// Pieces of module state.

// One mapping made with MapPhysToLin (linear == null: none).
struct MappedRange {
    PRYM_HANDLE handle;
    uint8_t* linear;
};

// A buffer the module uses through a mapping: either the firmware's own (only
// mapped) or one it allocated with AllocatePhysMemory (allocated == true).
struct PhysBuffer {
    PRYM_PHYS phys;  // 0: no address
    PRYM_HANDLE alloc_handle;
    bool allocated;
    MappedRange map;
};

// What a look-up of a DSDT name object ("ASFH", "ANVM") made: the 4096-byte
// FADT buffer, the two DSDT mappings and the mapping of the block it found.
struct DsdtDiscovery {
    PhysBuffer fadt;
    MappedRange dsdt_header;
    MappedRange dsdt;
    MappedRange block;  // block.linear != null: the name was found
};

// Capsule service: discovered and set up once, kept for the module's lifetime.
struct CapsuleServiceState {
    bool ready;          // the four buffers have addresses and mappings
    DsdtDiscovery asfh;  // the ASFH look-up (kept while ready)
    PhysBuffer probe;    // CAPSULE_PROBE_BUFFER, 512 bytes
    PhysBuffer load;     // capsule load buffer, 256 bytes
    PhysBuffer chunk;    // capsule chunk buffer, 0x10000 bytes
    PhysBuffer verify;   // capsule verify buffer, 256 bytes
    bool probed;         // capsule_service_present has asked once
    bool present;        // ... and this was the answer
};

// Flash service: set up at the start of an export, released before it returns.
struct FlashServiceState {
    bool ready;
    MappedRange window;  // the 16 MiB flash window at 0xFF000000
    PhysBuffer data;     // flash data buffer, 0x20000 bytes
    PhysBuffer request;  // FLASH_REQUEST block, 17 bytes
    uint32_t high_word;  // FLASH_REQUEST +4 for the next read/erase/write
};

// Variable service: set up and released around each use.
struct VariableServiceState {
    bool ready;
    DsdtDiscovery anvm;
    PhysBuffer regs;     // VAR_REGS register image, 128 bytes
    PhysBuffer request;  // VAR_REQUEST, 128 bytes
    PhysBuffer name;     // UTF-16 name, 512 bytes
    PhysBuffer data;     // data buffer, 0x20000 bytes
};

// All static state of the module except the data exports. Zero at load.
struct ModuleState {
    uint32_t flags;           // flags word of the latest update or check call
    uintptr_t callback;       // callback of the latest update or check call
    FLASH_PROGRESS progress;  // kept between requests and calls
    CapsuleServiceState capsule;
    FlashServiceState flash;
    VariableServiceState var;
};

extern ModuleState g_module;

// Convenience for the steps that test the validation pass.
inline bool validating() { return (g_module.flags & UPD_VALIDATE_ONLY) != 0; }

// ---------------------------------------------------------------------------
// Shared plumbing of the three services (module_state.cpp).

// Allocates (allocated := true) and maps length bytes. False on failure, and
// then nothing is left allocated or mapped.
bool alloc_and_map(PhysBuffer* buffer, uint32_t length);
// Maps length bytes of a buffer whose address the firmware gave (phys != 0).
bool map_existing(PhysBuffer* buffer, uint32_t length);
// Unmaps, frees when allocated, and clears the record. Safe on a cleared one.
void release_buffer(PhysBuffer* buffer);
void release_mapping(MappedRange* range);
// Looks up the DSDT name object `name` (4 characters) whose 32-bit value is a
// physical address, and maps block_size bytes there. Returns true when the
// block is mapped; the mappings it made are kept in *out either way (release
// them with release_discovery).
bool discover_dsdt_block(const char* name, uint32_t block_size, DsdtDiscovery* out);
void release_discovery(DsdtDiscovery* discovery);

// One service buffer: where it is kept, the offset of its address in the
// firmware's block (ASFH/ANVM) and its size.
struct BufferSlot {
    PhysBuffer* buffer;
    uint32_t block_offset;
    uint32_t size;
};
// Takes every buffer's address from block and maps it, or, when block is
// null, allocates and maps each. False at the first failure; what was made
// stays recorded for release_buffers.
bool setup_buffers(const BufferSlot* slots, uint32_t count, const uint8_t* block);
void release_buffers(const BufferSlot* slots, uint32_t count);

#if !defined(_WIN32)
// Native tests only: puts the whole module back into its load state (all
// static state zero, descriptor values as initialised). Does not unmap or free
// anything; use it together with a fresh simulated board.
void flashmod_reset_for_test();
#endif

}  // namespace flashmod
