// The firmware keeps its variable store in the flash's NVRAM volume
// (0x500000, 0x30000 bytes), so that a backup of the flash holds the
// board's settings. After the volume header, one record per variable:
//
//   +0   0x55AA, 16 bits        +2   state 0x3F (valid)   +3  0
//   +4   attributes             +8   name bytes (UTF-16LE, with its NUL)
//   +12  data bytes             +16  vendor GUID
//   +32  the name, then the data, padded with 0xFF to four bytes
//
// and 0xFF after the last record. The simulator's store model stays the
// one the firmware services read (it would read the volume back at the next
// start, which the simulator does not model); the volume follows it.
#pragma once

#include <stdint.h>

#include "firmware/flash.h"
#include "firmware/variable_store.h"

namespace sim {

namespace nvram {
constexpr uint32_t kVolumeOffset = 0x500000;
constexpr uint32_t kVolumeSize = 0x30000;
constexpr uint16_t kRecordStart = 0x55AA;
constexpr uint8_t kRecordValid = 0x3F;
constexpr uint32_t kRecordHeaderSize = 32;
}  // namespace nvram

// Writes the store into the volume behind its header; false (nothing
// written) when the volume has no valid header. Records that do not fit
// are left out.
bool WriteStoreToNvram(const VariableStore& store, FlashModel& flash);

// From now on every change of the store is written into the volume.
void KeepStoreInNvram(VariableStore& store, FlashModel& flash);

}  // namespace sim
