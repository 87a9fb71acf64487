// The regulator controller's access path over the SMBus host controller.
#include "platform/vrm.h"

#include "platform/smbus.h"

uint32_t VrmRead(uint8_t reg, uint8_t* value) { return SmbusRead(VRM_SMBUS_ADDRESS, reg, value); }

uint32_t VrmWrite(uint8_t reg, uint8_t value) { return SmbusWriteByte(VRM_SMBUS_ADDRESS, reg, value); }

uint32_t VrmUpdate(uint8_t reg, uint8_t keep, uint8_t set) {
    uint8_t r = 0;
    uint32_t result = VrmRead(reg, &r);
    if (result != 0) return result;
    return VrmWrite(reg, uint8_t((r & keep) | set));
}
