// The Super I/O GPIO pins: ten groups of eight, each group a set of
// registers in one logical device and a pin-mode register in device 0x0F.
#include "platform/hw.h"
#include "platform/superio.h"
#include "platform/trace.h"

const SIO_GPIO_GROUP_RECORD SIO_GPIO_GROUP[SIO_GPIO_GROUP_COUNT] = {
    // mode reg, device, activation, direction, data
    {0xE9, 0x08, 0x02, 0xE0, 0xE1},  // group 0
    {0xE0, 0x08, 0x80, 0xF0, 0xF1},  // group 1
    {0xE1, 0x09, 0x01, 0xE0, 0xE1},  // group 2
    {0xE2, 0x09, 0x02, 0xE4, 0xE5},  // group 3
    {0xE3, 0x09, 0x04, 0xF0, 0xF1},  // group 4
    {0xE4, 0x09, 0x08, 0xF4, 0xF5},  // group 5
    {0xE5, 0x07, 0x01, 0xF4, 0xF5},  // group 6
    {0xE6, 0x07, 0x02, 0xE0, 0xE1},  // group 7
    {0xE7, 0x07, 0x04, 0xE4, 0xE5},  // group 8
    {0xEA, 0x07, 0x08, 0xE8, 0xE9},  // group 9
};

namespace {

// The pin's group record and its bit, or null (traced) for a pin number
// outside the groups.
const SIO_GPIO_GROUP_RECORD* SioGpioPin(uint8_t pin, uint8_t* bit) {
    uint8_t group = pin / 10, index = pin % 10;
    if (index >= SIO_GPIO_PINS_PER_GROUP || group >= SIO_GPIO_GROUP_COUNT) {
        Trace("Pin Number over 7 or Pin Group over 9.\n");
        return nullptr;
    }
    *bit = uint8_t(1u << index);
    return &SIO_GPIO_GROUP[group];
}

// register = (register & keep) | set, as a read transaction and a separate
// write transaction.
void SioModifyConfig(uint8_t device, uint8_t reg, uint8_t keep, uint8_t set) {
    uint8_t value = SioReadConfig(device, reg);
    SioWriteConfig(device, reg, uint8_t((value & keep) | set));
}

}  // namespace

bool SioGpioLookup(uint8_t group, uint8_t* device, uint8_t* dataRegister) {
    if (group >= SIO_GPIO_GROUP_COUNT) return false;
    *device = SIO_GPIO_GROUP[group].Device;
    *dataRegister = SIO_GPIO_GROUP[group].DataRegister;
    return true;
}

namespace OemLib {

void ConfigSioGpio(uint8_t pin, uint8_t inOut, uint8_t level) {
    Trace("OemLib::ConfigSioGpio, Pin = %d, InOut = %d, Level = %d.\n", uint32_t(pin), uint32_t(inOut),
          uint32_t(level));
    uint8_t bit = 0;
    const SIO_GPIO_GROUP_RECORD* r = SioGpioPin(pin, &bit);
    if (!r) return;
    const uint8_t others = uint8_t(~bit);
    SioModifyConfig(SIO_DEVICE_GPIO_MODE, r->Device0FRegister, others, 0);
    SioModifyConfig(r->Device, SIO_REG_ACTIVATE, 0xFF, r->ActivationMask);
    SioModifyConfig(r->Device, r->DirectionRegister, others, inOut ? bit : 0);
    if (!inOut) SioModifyConfig(r->Device, r->DataRegister, others, level ? bit : 0);
}

bool ReadSioGpioLevel(uint8_t pin) {
    Trace("OemLib::ReadSioGpioLevel, Pin = %d.\n", uint32_t(pin));
    uint8_t bit = 0;
    const SIO_GPIO_GROUP_RECORD* r = SioGpioPin(pin, &bit);
    if (!r) return false;
    return (SioReadConfig(r->Device, r->DataRegister) & bit) != 0;
}

}  // namespace OemLib
