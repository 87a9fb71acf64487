// The chipset's GPIO pads, reached through the private sideband register
// window in physical memory.
//
// A pad identifier is a 32-bit word: bits 16-23 the group index into
// PCH_GPIO_GROUP_INFO, bits 0-7 the pad within the group, bits 24-31 a
// chipset tag that the address computation ignores. Each pad owns 16 bytes
// of configuration at PadCfgOffset + pad * 16 in its community; the routines
// touch only DW0, byte by byte (the mode read takes bits 0-15 in one read),
// each access through its own one-page mapping.
//
// A pad outside the table (group 20 or more, or a pad number not below its
// group's pad count) has no address: the routines leave the hardware alone
// and the reads answer as for a failed mapping. No lock is taken.
#pragma once

#include <stdint.h>

constexpr uint32_t PCH_SIDEBAND_BASE = 0xE0000000u;
constexpr uint32_t PCH_GPIO_PAD_CONFIG_SIZE = 16;
constexpr uint8_t PCH_GPIO_GROUP_COUNT = 20;

// DW0, bits of the 32-bit word (reached a byte at a time: bit b is bit b % 8
// of byte b / 8).
constexpr uint32_t PCH_GPIO_DW0_TX_STATE = 1u << 0;    // output level
constexpr uint32_t PCH_GPIO_DW0_RX_STATE = 1u << 1;    // input level, sampled
constexpr uint32_t PCH_GPIO_DW0_TX_DISABLE = 1u << 8;  // output buffer disabled
constexpr uint32_t PCH_GPIO_DW0_RX_DISABLE = 1u << 9;  // input buffer disabled

// PchGpioGetMode codes.
constexpr uint8_t PCH_GPIO_MODE_BOTH_ENABLED = 0x00;
constexpr uint8_t PCH_GPIO_MODE_INPUT = 0x01;
constexpr uint8_t PCH_GPIO_MODE_BOTH_DISABLED = 0x03;
constexpr uint8_t PCH_GPIO_MODE_OUTPUT_LOW = 0x10;
constexpr uint8_t PCH_GPIO_MODE_OUTPUT_HIGH = 0x11;
// No DW0 could be read (failed mapping, or a pad outside the table).
constexpr uint8_t PCH_GPIO_MODE_UNKNOWN = 0xFF;

// One group of a GPIO community: its sideband port and register offsets.
struct PCH_GPIO_GROUP_RECORD {
    uint8_t PortId;
    uint16_t PadOwnOffset;
    uint16_t HostSwOwnOffset;
    uint16_t GpiIntStsOffset;
    uint16_t GpiIntEnOffset;
    uint16_t GpiGpeStsOffset;
    uint16_t GpiGpeEnOffset;
    uint16_t SmiStsOffset;
    uint16_t SmiEnOffset;
    uint16_t NmiStsOffset;
    uint16_t NmiEnOffset;
    uint16_t PadCfgLockOffset;
    uint16_t PadCfgLockTxOffset;
    uint16_t PadCfgOffset;
    uint16_t PadPerGroup;
} __attribute__((packed));
extern const PCH_GPIO_GROUP_RECORD PCH_GPIO_GROUP_INFO[PCH_GPIO_GROUP_COUNT];

// 0xE0000000 | port id << 16 | (PadCfgOffset + pad * 16), traced; 0 for a
// pad outside the table (not traced).
uint32_t PchGpioPadToMmioAddress(uint32_t pad);
// Output buffer disabled, input buffer enabled. 0, or ERR_MAP_FAILED (hw.h)
// when DW0 could not be reached (nothing written).
uint32_t PchGpioSetInput(uint32_t pad);
// Output buffer enabled, input buffer disabled, then the output level
// (non-zero = high). 0, or ERR_MAP_FAILED at the first step that could not
// reach DW0 (nothing further written).
uint32_t PchGpioSetOutput(uint32_t pad, uint8_t level);
// The sampled input level, 0 or 1; 0 when DW0 could not be read.
uint8_t PchGpioGetInput(uint32_t pad);
// One of the PCH_GPIO_MODE codes from DW0 bits 0-15.
uint8_t PchGpioGetMode(uint32_t pad);
