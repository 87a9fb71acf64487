// Super I/O configuration transactions and the banked hardware monitor.
#include "platform/superio.h"

#include "platform/hw.h"

namespace {

// Enter configuration mode, select the device and the register; the data
// port then reads or writes it.
void SioOpenRegister(uint8_t device, uint8_t reg) {
    SioEnterConfig();
    SioSelectDevice(device);
    WritePortByte(SIO_INDEX_PORT, reg);
}

// register = (register & keep) | set, in one transaction (the index is not
// written again between the read and the write).
void SioUpdateConfig(uint8_t device, uint8_t reg, uint8_t keep, uint8_t set) {
    SioOpenRegister(device, reg);
    uint8_t value = ReadPortByte(SIO_DATA_PORT);
    WritePortByte(SIO_DATA_PORT, uint8_t((value & keep) | set));
    SioExitConfig();
}

}  // namespace

void SioEnterConfig() {
    WritePortByte(SIO_INDEX_PORT, SIO_ENTER_KEY);
    WritePortByte(SIO_INDEX_PORT, SIO_ENTER_KEY);
}

void SioExitConfig() { WritePortByte(SIO_INDEX_PORT, SIO_EXIT_KEY); }

void SioSelectDevice(uint8_t device) {
    WritePortByte(SIO_INDEX_PORT, SIO_REG_DEVICE_SELECT);
    WritePortByte(SIO_DATA_PORT, device);
}

uint8_t SioReadConfig(uint8_t device, uint8_t reg) {
    SioOpenRegister(device, reg);
    uint8_t value = ReadPortByte(SIO_DATA_PORT);
    SioExitConfig();
    return value;
}

void SioWriteConfig(uint8_t device, uint8_t reg, uint8_t value) {
    SioOpenRegister(device, reg);
    WritePortByte(SIO_DATA_PORT, value);
    SioExitConfig();
}

void SioSetConfigBits(uint8_t device, uint8_t reg, uint8_t mask) { SioUpdateConfig(device, reg, 0xFF, mask); }

void SioClearConfigBits(uint8_t device, uint8_t reg, uint8_t mask) { SioUpdateConfig(device, reg, uint8_t(~mask), 0); }

void HwmSelectBank(uint8_t bank) {
    WritePortByte(HWM_INDEX_PORT, HWM_REG_BANK_SELECT);
    uint8_t old = ReadPortByte(HWM_DATA_PORT);
    WritePortByte(HWM_INDEX_PORT, HWM_REG_BANK_SELECT);
    WritePortByte(HWM_DATA_PORT, uint8_t((old & ~HWM_BANK_MASK) | (bank & HWM_BANK_MASK)));
}

uint8_t HwmRead(uint8_t bank, uint8_t reg) {
    HwmSelectBank(bank);
    WritePortByte(HWM_INDEX_PORT, reg);
    return ReadPortByte(HWM_DATA_PORT);
}

void HwmWrite(uint8_t bank, uint8_t reg, uint8_t value) {
    HwmSelectBank(bank);
    WritePortByte(HWM_INDEX_PORT, reg);
    WritePortByte(HWM_DATA_PORT, value);
}

void HwmUpdate(uint8_t bank, uint8_t reg, uint8_t keep, uint8_t set) {
    uint8_t old = HwmRead(bank, reg);
    HwmWrite(bank, reg, uint8_t((old & keep) | set));
}
