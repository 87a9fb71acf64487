// POST codes of the update module on port 0x80, written also in a
// validation pass.
#pragma once

#include <stdint.h>

#include "flashmod/ports.h"
#include "platform/hw.h"

namespace flashmod {

// Steps of the flash sequence.
constexpr uint8_t POST_START = 0xF0;
constexpr uint8_t POST_US_MAIN = 0xFE;
constexpr uint8_t POST_BB = 0xF1;
constexpr uint8_t POST_FSP = 0xF2;
constexpr uint8_t POST_BB_WRAPPER = 0xF3;
constexpr uint8_t POST_DATA = 0xF4;
constexpr uint8_t POST_MR_ROM = 0xF5;
constexpr uint8_t POST_MAIN = 0xF8;
constexpr uint8_t POST_RECORD_BLOCK = 0xE1;
constexpr uint8_t POST_WHOLE_BACKUP = 0xE2;
constexpr uint8_t POST_RESERVED = 0xF9;
constexpr uint8_t POST_NVRAM_BACKUP = 0xFA;
constexpr uint8_t POST_NVRAM = 0xFB;
constexpr uint8_t POST_SIGNATURE = 0xFC;
constexpr uint8_t POST_END = 0xFF;

// A flash request reported an error (or was not answered).
constexpr uint8_t POST_ERASE_ERROR = 0xCC;
constexpr uint8_t POST_WRITE_ERROR = 0xDD;

inline void post(uint8_t code) { WritePortByte(kPostPort, code); }

}  // namespace flashmod
