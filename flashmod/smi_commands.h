// The SMI values the update module writes to port 0xB2, by service.
#pragma once

#include <stdint.h>

#include "platform/prym.h"

namespace flashmod {

// Capsule service.
constexpr uint8_t SMI_CAPSULE_LOAD = 0x1D;
constexpr uint8_t SMI_CAPSULE_PROBE = 0x1E;
constexpr uint8_t SMI_CAPSULE_VERIFY = 0x1F;

// Flash service.
constexpr uint8_t SMI_FLASH_ENABLE = 0x20;
constexpr uint8_t SMI_FLASH_READ = 0x21;
constexpr uint8_t SMI_FLASH_ERASE = 0x22;
constexpr uint8_t SMI_FLASH_WRITE = 0x23;
constexpr uint8_t SMI_FLASH_DISABLE = 0x24;

// Variable service; also the "not handled" mark in VAR_REGS.
constexpr uint8_t SMI_VARIABLE = 0xEF;

// Raises a software SMI on port 0xB2 with the register block.
void raise_smi(uint8_t value, const SMI_REG_BLOCK& regs);

}  // namespace flashmod
