// The board's Super I/O chip: configuration registers behind the index/data
// pair 0x2E/0x2F, the banked hardware monitor at 0x295/0x296 and the chip's
// GPIO pins.
//
// Every configuration routine below is one complete transaction: enter
// configuration mode, select the logical device, write the register number,
// read or write the data port, leave configuration mode. A register below
// 0x30 is one of the chip's global registers; selecting a device first does
// no harm. None of the routines takes a lock: callers that share the chip
// with the firmware hold the ACPI global lock around their sequences. Port
// accesses report nothing, so no routine here has an error result.
#pragma once

#include <stdint.h>

// ---- configuration ports and registers ----
constexpr uint16_t SIO_INDEX_PORT = 0x2E;
constexpr uint16_t SIO_DATA_PORT = 0x2F;
constexpr uint8_t SIO_ENTER_KEY = 0x87;  // written twice to the index port
constexpr uint8_t SIO_EXIT_KEY = 0xAA;   // written once to the index port
constexpr uint8_t SIO_REG_DEVICE_SELECT = 0x07;
constexpr uint8_t SIO_REG_FIRST_DEVICE = 0x30;  // registers below are global
constexpr uint8_t SIO_REG_ACTIVATE = 0x30;      // GPIO devices: one bit per group
// Logical device whose registers hold one pin-mode bit per GPIO pin; a pin
// is a GPIO once its bit is clear.
constexpr uint8_t SIO_DEVICE_GPIO_MODE = 0x0F;

void SioEnterConfig();
void SioExitConfig();
// Within configuration mode: register 0x07 = device.
void SioSelectDevice(uint8_t device);
uint8_t SioReadConfig(uint8_t device, uint8_t reg);
void SioWriteConfig(uint8_t device, uint8_t reg, uint8_t value);
// Read-modify-write within one transaction: register |= mask.
void SioSetConfigBits(uint8_t device, uint8_t reg, uint8_t mask);
// Read-modify-write within one transaction: register &= ~mask.
void SioClearConfigBits(uint8_t device, uint8_t reg, uint8_t mask);

// ---- hardware monitor ----
constexpr uint16_t HWM_INDEX_PORT = 0x295;
constexpr uint16_t HWM_DATA_PORT = 0x296;
constexpr uint8_t HWM_REG_BANK_SELECT = 0x4E;
constexpr uint8_t HWM_BANK_MASK = 0x0F;  // the high four bits are kept

// Register 0x4E = (register 0x4E & 0xF0) | (bank & 0x0F).
void HwmSelectBank(uint8_t bank);
uint8_t HwmRead(uint8_t bank, uint8_t reg);
void HwmWrite(uint8_t bank, uint8_t reg, uint8_t value);
// Register reg of the bank = (register & keep) | set: HwmRead, then HwmWrite.
void HwmUpdate(uint8_t bank, uint8_t reg, uint8_t keep, uint8_t set);

// ---- GPIO pins ----
// A pin is one byte, group * 10 + bit in decimal: groups 0-9, bits 0-7.
constexpr uint8_t SIO_GPIO_GROUP_COUNT = 10;
constexpr uint8_t SIO_GPIO_PINS_PER_GROUP = 8;

struct SIO_GPIO_GROUP_RECORD {
    uint8_t Device0FRegister;   // pin-mode register in device 0x0F
    uint8_t Device;             // logical device holding the group
    uint8_t ActivationMask;     // bit(s) of the device's register 0x30
    uint8_t DirectionRegister;  // bit per pin: 1 input, 0 output
    uint8_t DataRegister;       // bit per pin: the level
};
extern const SIO_GPIO_GROUP_RECORD SIO_GPIO_GROUP[SIO_GPIO_GROUP_COUNT];

// The group's device and data register, for callers that read a pin's level
// themselves; false (outputs untouched) for a group above 9.
bool SioGpioLookup(uint8_t group, uint8_t* device, uint8_t* dataRegister);

namespace OemLib {
// Makes the pin a GPIO, activates its group and sets it as an input
// (inOut non-zero) or as an output driving level (non-zero = high). A pin
// number outside the groups is traced and nothing is written.
void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level);
// The pin's bit in its group's data register; false for a rejected pin.
bool ReadSioGpioLevel(uint8_t pin);
}  // namespace OemLib
