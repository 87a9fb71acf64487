// Chipset GPIO pads through the sideband window: the pad-to-address
// computation over the group table and the four DW0 operations.
#include "platform/gpio.h"
#include "platform/hw.h"
#include "platform/trace.h"

namespace {

// A group row: port id, pad configuration base, pads. The other offsets of
// the record are not used by this layer and stay 0.
constexpr PCH_GPIO_GROUP_RECORD PchGroup(uint8_t portId, uint16_t padCfgOffset, uint16_t pads) {
    return {portId, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, padCfgOffset, pads};
}

}  // namespace

const PCH_GPIO_GROUP_RECORD PCH_GPIO_GROUP_INFO[PCH_GPIO_GROUP_COUNT] = {
    PchGroup(0x6E, 0x0700, 25),  // 0
    PchGroup(0x6E, 0x0890, 23),  // 1
    PchGroup(0x6E, 0x0A00, 12),  // 2
    PchGroup(0x6E, 0x0AC0, 27),  // 3
    PchGroup(0x6E, 0x0C70, 8),   // 4
    PchGroup(0x6D, 0x0700, 24),  // 5
    PchGroup(0x6D, 0x0880, 8),   // 6
    PchGroup(0x6D, 0x0900, 24),  // 7
    PchGroup(0x6C, 0x0700, 17),  // 8
    PchGroup(0x6B, 0x0700, 9),   // 9
    PchGroup(0x6B, 0x0790, 16),  // 10
    PchGroup(0x6B, 0x0890, 24),  // 11
    PchGroup(0x6B, 0x0A10, 84),  // 12
    PchGroup(0x6A, 0x0700, 8),   // 13
    PchGroup(0x6A, 0x0780, 23),  // 14
    PchGroup(0x6A, 0x08F0, 15),  // 15
    PchGroup(0x6A, 0x09E0, 24),  // 16
    PchGroup(0x69, 0x0700, 25),  // 17
    PchGroup(0x69, 0x0890, 9),   // 18
    PchGroup(0x69, 0x0920, 14),  // 19
};

namespace {

// DW0 = (DW0 & ~clear) | set, for bits that lie in one byte of DW0: a read
// and a separate write of that byte, each with the address computed afresh.
// Nothing is written when the read failed.
uint32_t PchGpioModifyDw0(uint32_t pad, uint32_t clear, uint32_t set) {
    uint32_t byte = 0;
    while (byte < 3 && ((clear | set) >> (8 * byte) & 0xFF) == 0) ++byte;
    uint32_t address = PchGpioPadToMmioAddress(pad);
    if (!address) return ERR_MAP_FAILED;
    uint8_t value = 0;
    if (ReadPhysByte(address + byte, &value) != 0) return ERR_MAP_FAILED;
    uint8_t keep = uint8_t(~(clear >> (8 * byte))), bits = uint8_t(set >> (8 * byte));
    return WritePhysByte(PchGpioPadToMmioAddress(pad) + byte, uint8_t((value & keep) | bits));
}

}  // namespace

uint32_t PchGpioPadToMmioAddress(uint32_t pad) {
    uint32_t group = (pad >> 16) & 0xFF, number = pad & 0xFF;
    if (group >= PCH_GPIO_GROUP_COUNT || number >= PCH_GPIO_GROUP_INFO[group].PadPerGroup) return 0;
    const PCH_GPIO_GROUP_RECORD& g = PCH_GPIO_GROUP_INFO[group];
    uint32_t portId = g.PortId;
    uint16_t offset = uint16_t(g.PadCfgOffset + number * PCH_GPIO_PAD_CONFIG_SIZE);
    Trace("PchGpioPadToMmioAddress, GpioPad = 0x%x, Pid = 0x%x, Offset = 0x%x.\n", pad, portId, uint32_t(offset));
    return PCH_SIDEBAND_BASE | (portId << 16) | offset;
}

uint32_t PchGpioSetInput(uint32_t pad) {
    return PchGpioModifyDw0(pad, PCH_GPIO_DW0_RX_DISABLE, PCH_GPIO_DW0_TX_DISABLE);
}

uint32_t PchGpioSetOutput(uint32_t pad, uint8_t level) {
    uint32_t result = PchGpioModifyDw0(pad, PCH_GPIO_DW0_TX_DISABLE, PCH_GPIO_DW0_RX_DISABLE);
    if (result != 0) return result;
    return PchGpioModifyDw0(pad, PCH_GPIO_DW0_TX_STATE, level ? PCH_GPIO_DW0_TX_STATE : 0);
}

uint8_t PchGpioGetInput(uint32_t pad) {
    uint32_t address = PchGpioPadToMmioAddress(pad);
    uint8_t value = 0;
    if (!address || ReadPhysByte(address, &value) != 0) return 0;  // byte 0
    return (value & PCH_GPIO_DW0_RX_STATE) ? 1 : 0;
}

uint8_t PchGpioGetMode(uint32_t pad) {
    uint32_t address = PchGpioPadToMmioAddress(pad);
    uint16_t dw0 = 0;
    if (!address || ReadPhysWord(address, &dw0) != 0) return PCH_GPIO_MODE_UNKNOWN;
    const uint32_t buffers = dw0 & (PCH_GPIO_DW0_TX_DISABLE | PCH_GPIO_DW0_RX_DISABLE);
    switch (buffers) {
    case PCH_GPIO_DW0_TX_DISABLE: return PCH_GPIO_MODE_INPUT;
    case PCH_GPIO_DW0_RX_DISABLE:
        return (dw0 & PCH_GPIO_DW0_TX_STATE) ? PCH_GPIO_MODE_OUTPUT_HIGH : PCH_GPIO_MODE_OUTPUT_LOW;
    case PCH_GPIO_DW0_TX_DISABLE | PCH_GPIO_DW0_RX_DISABLE: return PCH_GPIO_MODE_BOTH_DISABLED;
    default: return PCH_GPIO_MODE_BOTH_ENABLED;
    }
}
