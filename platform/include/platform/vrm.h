// The regulator controller of the processor's core and graphics rails, on the
// board's SMBus at 7-bit address 0x20: its registers with their bits indented
// under them, and its one access path.
//
// Result convention (that of smbus.h): 0, or SMBUS_DEVICE_ERROR when the
// controller did not complete the transfer. A failed read leaves *value as it
// was; an update whose read failed writes nothing.
#pragma once

#include <stdint.h>

constexpr uint8_t VRM_SMBUS_ADDRESS = 0x20;

// clang-format off
// ---- phase registers ----
constexpr uint8_t VRM_REG_PHASE_CPU_1 = 0x01;       // 0x01-0x04: plain phase codes
constexpr uint8_t VRM_REG_PHASE_SHARED = 0x05;
constexpr uint8_t   VRM_PHASE_SHARED_CPU = 0x70;    // bits 4-6: the core rail's field
constexpr uint8_t   VRM_PHASE_SHARED_GFX = 0x07;    // bits 0-2: the graphics rail's field
constexpr uint8_t VRM_REG_PHASE_CPU_6 = 0x06;
constexpr uint8_t VRM_REG_PHASE_GFX_1 = 0x29;
constexpr uint8_t VRM_REG_PHASE_GFX_2 = 0x2A;

// ---- core rail ----
constexpr uint8_t VRM_REG_CPU_OFFSET = 0x07;        // 0x07-0x0A, written in this order
constexpr uint8_t VRM_CPU_OFFSET_COUNT = 4;
constexpr uint8_t VRM_REG_CPU_FREQUENCY_A = 0x0B;
constexpr uint8_t VRM_REG_CPU_FREQUENCY_B = 0x0C;
constexpr uint8_t VRM_REG_CPU_LOAD_LINE_A = 0x0D;
constexpr uint8_t VRM_REG_CPU_LOAD_LINE_B = 0x0E;
constexpr uint8_t VRM_REG_CPU_DUTY = 0x0F;          // 0x0F-0x12, one per phase pair
constexpr uint8_t VRM_CPU_DUTY_COUNT = 4;
constexpr uint8_t   VRM_DUTY_KEEP = 0x88;           // bits 3 and 7 are not the duty's
constexpr uint8_t VRM_REG_CPU_VID = 0x14;
constexpr uint8_t VRM_REG_CPU_CURRENT = 0x19;
constexpr uint8_t   VRM_CURRENT_FIELD = 0xF0;       // bits 4-7 (also in VRM_REG_GFX_CURRENT)
constexpr uint8_t VRM_REG_CPU_MODE1 = 0x1D;
constexpr uint8_t VRM_REG_CPU_MODE2 = 0x1E;

// ---- graphics rail ----
constexpr uint8_t VRM_REG_GFX_OFFSET = 0x2B;        // 0x2B-0x2C, written in this order
constexpr uint8_t VRM_GFX_OFFSET_COUNT = 2;
constexpr uint8_t VRM_REG_GFX_FREQUENCY = 0x2D;
constexpr uint8_t VRM_REG_GFX_LOAD_LINE = 0x2E;
constexpr uint8_t VRM_REG_GFX_VID = 0x32;
constexpr uint8_t VRM_REG_GFX_CURRENT = 0x37;
constexpr uint8_t VRM_REG_GFX_MODE1 = 0x39;
constexpr uint8_t VRM_REG_GFX_MODE2 = 0x3A;

// ---- the two mode registers of each rail (VRM_REG_CPU_MODE1/2, VRM_REG_GFX_MODE1/2) ----
// first mode register
constexpr uint8_t   VRM_MODE1_VID_WRITE = 0x10;     // set for a VID write, cleared for an offset write
constexpr uint8_t   VRM_MODE1_PHASE = 0x20;         // set by the extreme phase setting
constexpr uint8_t   VRM_MODE1_VID = 0x40;           // VID mode (else offset mode)
// second mode register
constexpr uint8_t   VRM_MODE2_PHASE = 0x10;         // set by the extreme phase setting
constexpr uint8_t   VRM_MODE2_OFFSET_ADD = 0x20;    // the offset registers add to the VID
// clang-format on

// ---- codes ----
constexpr int32_t VRM_VID_CODE_BASE = 71;  // VID code of 600 mV, 5 mV per code
constexpr int32_t VRM_VID_CODE_MAX = 0xFF;
// An offset register holds sign and magnitude of 5 mV steps: 0x00-0x7F up,
// 0x81-0xFF down; the first negative code is -127 steps.
constexpr uint8_t VRM_OFFSET_NEGATIVE = 0x81;
constexpr uint8_t VRM_OFFSET_SIGN = 0x80;

// ---- access ----
uint32_t VrmRead(uint8_t reg, uint8_t* value);
uint32_t VrmWrite(uint8_t reg, uint8_t value);
// reg = (reg & keep) | set, a read and a write; nothing written when the read
// failed.
uint32_t VrmUpdate(uint8_t reg, uint8_t keep, uint8_t set);
