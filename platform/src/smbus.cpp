// The SMBus host controller: base lookup and the byte-data transaction.
#include "platform/smbus.h"

#include "platform/delay.h"
#include "platform/hw.h"

namespace {

uint32_t SmbusBase = 0;

// The base, looked up again while it is unknown.
uint16_t ControllerBase() {
    if (SmbusBase == 0) SmbusBase = FindSmbusBase();
    return uint16_t(SmbusBase);
}

uint8_t ReadStatus(uint16_t base) { return ReadPortByte(uint16_t(base + SMBUS_HOST_STATUS)); }

// Waits for the in-use bit to read clear (that read takes it), at most
// SMBUS_SEMAPHORE_WAITS times. False when another agent still holds it.
bool TakeSemaphore(uint16_t base) {
    uint32_t waits = 0;
    while (ReadStatus(base) & SMBUS_STS_INUSE) {
        if (waits == SMBUS_SEMAPHORE_WAITS) return false;
        DelayMs(1);
        ++waits;
    }
    return true;
}

// The transaction's result from the completion poll.
uint32_t WaitCompletion(uint16_t base) {
    constexpr uint8_t kDone = SMBUS_STS_INTR | SMBUS_STS_ERRORS | SMBUS_STS_BYTE_DONE;
    uint8_t status = 0;
    for (uint32_t pass = 0; pass < SMBUS_COMPLETION_POLLS; ++pass) {
        ReadPortByte(SMBUS_DELAY_PORT);
        status = ReadStatus(base);
        if (status & kDone) break;
    }
    if (!(status & SMBUS_STS_INTR)) return SMBUS_DEVICE_ERROR;
    return (status & SMBUS_STS_ERRORS) ? SMBUS_DEVICE_ERROR : 0;
}

// Waits for the controller to settle, clears its status and gives the
// semaphore back.
void EndTransaction(uint16_t base) {
    constexpr uint8_t kSettled = SMBUS_STS_INTR | SMBUS_STS_ERRORS;
    uint32_t counter = SMBUS_END_POLL_COUNTER;
    while (--counter != 0) {
        if (ReadStatus(base) & kSettled) break;
    }
    WritePortByte(uint16_t(base + SMBUS_HOST_STATUS), SMBUS_STS_CLEAR);
    uint16_t aux = uint16_t(base + SMBUS_AUX_CONTROL);
    WritePortByte(aux, ReadPortByte(aux) & uint8_t(~SMBUS_AUX_CRC));
    WritePortByte(uint16_t(base + SMBUS_HOST_STATUS), SMBUS_STS_INUSE);
}

}  // namespace

uint16_t FindSmbusBase() {
    PRYM_HANDLE handle = 0;
    uint8_t* window = MapPhysical(PCI_ECAM_BASE, SMBUS_ECAM_WINDOW_SIZE, &handle);
    if (!window) return 0;
    uint32_t at = uint32_t(PciEcamAddress(0, SMBUS_PCI_DEVICE, SMBUS_PCI_FUNCTION, SMBUS_PCI_IO_BASE) - PCI_ECAM_BASE);
    uint16_t base = uint16_t(window[at] | window[at + 1] << 8);
    UnmapPhysical(handle, window);
    return uint16_t(base & SMBUS_IO_BASE_MASK);
}

uint32_t SmbusTransact(uint16_t base, uint8_t address_byte, uint8_t reg, uint8_t* data) {
    bool read = (address_byte & SMBUS_XMIT_READ) != 0;
    // Someone else's transaction is neither barged into nor released.
    if (!TakeSemaphore(base)) return SMBUS_DEVICE_ERROR;
    ReadStatus(base);
    WritePortByte(uint16_t(base + SMBUS_HOST_STATUS), SMBUS_STS_CLEAR);
    WritePortByte(uint16_t(base + SMBUS_HOST_COMMAND), reg);
    WritePortByte(uint16_t(base + SMBUS_XMIT_SLAVE), address_byte);
    if (!read) WritePortByte(uint16_t(base + SMBUS_HOST_DATA0), *data);
    WritePortByte(uint16_t(base + SMBUS_HOST_CONTROL), SMBUS_CTL_BYTE_DATA);
    WritePortByte(uint16_t(base + SMBUS_HOST_CONTROL), SMBUS_CTL_BYTE_DATA | SMBUS_CTL_START);
    uint32_t result = WaitCompletion(base);
    if (result == 0 && read) *data = ReadPortByte(uint16_t(base + SMBUS_HOST_DATA0));
    EndTransaction(base);
    return result;
}

uint32_t SmbusRead(uint8_t address, uint8_t reg, uint8_t* value) {
    uint16_t base = ControllerBase();
    if (base == 0) return SMBUS_DEVICE_ERROR;
    return SmbusTransact(base, uint8_t(address << 1 | SMBUS_XMIT_READ), reg, value);
}

uint8_t SmbusReadByte(uint8_t address, uint8_t reg) {
    uint8_t data = 0;
    SmbusRead(address, reg, &data);
    return data;
}

uint32_t SmbusWriteByte(uint8_t address, uint8_t reg, uint8_t value) {
    uint16_t base = ControllerBase();
    if (base == 0) return SMBUS_DEVICE_ERROR;
    return SmbusTransact(base, uint8_t(address << 1), reg, &value);
}

void ResetSmbusCache() { SmbusBase = 0; }
