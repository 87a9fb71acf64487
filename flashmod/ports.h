// The I/O ports the update module writes, and the CMOS registers it sets.
#pragma once

#include <stdint.h>

namespace flashmod {

constexpr uint16_t kSmiPort = 0xB2;      // every SMI of the firmware's services
constexpr uint16_t kPostPort = 0x80;     // POST codes (post_codes.h)
constexpr uint16_t kCommandPort = 0xE0;  // the command byte before a read, erase or write

// CMOS registers (lower bank, platform/cmos.h).
constexpr uint8_t kCmosFlashActive = 0x78;   // cleared by every disable request
constexpr uint8_t kCmosUpdateMarker = 0x6E;  // kUpdateInProgress while regions are rewritten
constexpr uint8_t kUpdateInProgress = 0x5A;

}  // namespace flashmod
