// One call that gives a simulated board the firmware behind the update
// module: the 16 MiB flash and its SMI flash service, the capsule service, the
// SMI variable service on the board's UEFI variable store, the firmware's
// shared buffers and the DSDT names "ASFH" and "ANVM" that publish them.
//
// Each part can be left out or changed through the options, which is how the
// tests and tools pick a board variant:
//   asfh = false              no "ASFH" name: the module allocates its own buffers
//   anvm = false              no "ANVM" name: the same for the variable service
//   capsule_service = false   the probe finds nothing (and load/verify do nothing)
//   flash_service = false     no handler behind 0x20-0x24: requests are not handled
//   variable_service = false  no handler behind 0xEF: requests are not handled
#pragma once

#include <stdint.h>

#include <vector>

#include "firmware/capsule_service.h"
#include "firmware/flash.h"
#include "firmware/variable_service.h"
#include "sim/board.h"

namespace sim {

struct UpdateFirmwareOptions {
    bool flash_service = true;
    bool capsule_service = true;
    bool variable_service = true;
    bool asfh = true;
    bool anvm = true;
    // A ClearNV request also clears the variable store at once (otherwise it
    // is only recorded for the next start).
    bool clear_nv_clears_store = false;
    // Initial flash content: 16 MiB, or empty for an erased flash.
    std::vector<uint8_t> image;
};

// Physical addresses of the firmware's shared buffers (0 when not published).
struct FirmwareBuffers {
    uint32_t asfh_block = 0;      // 8 addresses: -, -, data, request, probe, load, chunk, verify
    uint32_t flash_data = 0;      // 0x20000 bytes
    uint32_t flash_request = 0;   // 17 bytes
    uint32_t capsule_probe = 0;   // 512 bytes
    uint32_t capsule_load = 0;    // 256 bytes
    uint32_t capsule_chunk = 0;   // 0x10000 bytes
    uint32_t capsule_verify = 0;  // 256 bytes
    uint32_t anvm_block = 0;      // 6 addresses: -, -, regs, request, name, data
    uint32_t var_regs = 0;        // 128 bytes
    uint32_t var_request = 0;     // 128 bytes
    uint32_t var_name = 0;        // 512 bytes
    uint32_t var_data = 0;        // 0x20000 bytes
};

struct UpdateFirmware {
    FlashModel* flash = nullptr;           // always present
    CapsuleService* capsule = nullptr;     // null when left out
    VariableService* variables = nullptr;  // null when left out
    FirmwareBuffers buffers;
};

// Installs the update-module firmware on the board. A board without ACPI
// tables first gets its default firmware (tables, mailbox, variable store);
// install a board variant's ACPI tables before this call, since installing
// them later would drop the "ASFH" and "ANVM" names. Installing again
// reuses the models already there (model_registry.h).
UpdateFirmware InstallUpdateFirmware(Board& board, const UpdateFirmwareOptions& options = {});
// What InstallUpdateFirmware installed on this board (all null before).
UpdateFirmware FindUpdateFirmware(Board& board);

}  // namespace sim
